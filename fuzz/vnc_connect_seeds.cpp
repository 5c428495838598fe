// Writes the seeds of vnc_connect_fuzz into the directory given: one script per way a connect
// goes, right or wrong, in each security mode.
//   vnc_connect_seeds DIR
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/vnc/wire.h"
#include "connect_script.h"
#include "server_scripts.h"
#include "vnc/encodings.h"
#include "vnc/messages.h"

namespace {

using connect_fuzz::server_init;
using connect_fuzz::vencrypt;
using vnc_test::Wire;
namespace option = connect_fuzz::option;
namespace encoding = vnc::encoding;

Wire challenge(Wire w) { return w.repeat(0x5A, 16); }

Wire reason(Wire w, const std::string &text) { return w.u32(uint32_t(text.size())).text(text); }

// A session's first messages: what a server that takes desktop sizes, continuous updates and
// fences sends, then pixels in several encodings, a new name, a bell and clipboard text.
Wire first_updates(Wire w) {
    w.u8(0).u8(0).u16(1).rect(0, 0, 16, 8, encoding::EXTENDED_DESKTOP_SIZE);
    w.u8(1).repeat(0, 3).u32(7).u16(0).u16(0).u16(16).u16(8).u32(0);
    w.u8(248).repeat(0, 3).u32(vnc::FENCE_REQUEST | 1).u8(2).text("ab");
    w.u8(150);
    w.u8(0).u8(0).u16(3).rect(0, 0, 4, 2, encoding::RAW).repeat(0x40, 4 * 2 * 4);
    w.rect(8, 0, 4, 2, encoding::COPY_RECT).u16(0).u16(0);
    w.rect(1, 1, 2, 2, encoding::CURSOR).repeat(0x80, 2 * 2 * 4).repeat(0xC0, 2);
    w.u8(0).u8(0).u16(0xFFFF).rect(0, 0, 0, 0, encoding::DESKTOP_NAME);
    w.u32(13).text("Bank\x1b[31mDesk").rect(0, 0, 0, 0, encoding::LAST_RECT);
    vnc_test::Deflater deflater;
    const auto tile = deflater.compress(Wire{}.u8(1).raw({0x33, 0x22, 0x11}).bytes);
    w.u8(0).u8(0).u16(2).rect(0, 4, 16, 4, encoding::ZRLE).u32(uint32_t(tile.size())).raw(tile);
    w.rect(0, 0, 8, 4, encoding::TIGHT).u8(0x80).raw({1, 2, 3});
    w.u8(1).u8(0).u16(0).u16(1).repeat(0, 6);
    w.u8(2);
    return reason(w.u8(3).repeat(0, 3), "clip\r\nboard");
}

std::string tls(const Wire &plain, const Wire &in_tls) {
    return std::string(plain.bytes.begin(), plain.bytes.end()) + std::string(connect_fuzz::STARTTLS_MARK) +
           std::string(in_tls.bytes.begin(), in_tls.bytes.end());
}

std::string plain(const Wire &w) { return {w.bytes.begin(), w.bytes.end()}; }

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const Wire v38 = Wire{}.text("RFB 003.008\n");
    const Wire tls_ok_init = first_updates(server_init(Wire{}.u32(0), 16, 8, "tls desk"));
    const struct {
        const char *name;
        uint8_t options;
        std::string script;
    } seeds[] = {
        {"none-updates", option::STANDARD | option::CLIPBOARD,
         plain(first_updates(server_init(Wire(v38).u8(1).u8(1).u32(0), 16, 8, "desk")))},
        {"none-3.7", option::STANDARD,
         plain(first_updates(server_init(Wire{}.text("RFB 003.007\n").u8(1).u8(1), 16, 8, "old")))},
        {"vnc-auth-3.3", option::STANDARD | option::PASSWORD,
         plain(
             first_updates(server_init(challenge(Wire{}.text("RFB 003.003\n").u32(2)).u32(0), 16, 8, "d")))},
        {"vnc-auth-wrong-password", option::STANDARD | option::PASSWORD,
         plain(reason(challenge(Wire(v38).u8(2).u8(1).u8(2)).u32(1), "Authentication failure"))},
        {"refusal-3.3", option::STANDARD,
         plain(reason(Wire{}.text("RFB 003.003\n").u32(0), "Too many security failures"))},
        {"refusal-with-escapes", option::STANDARD,
         plain(reason(Wire(v38).u8(0), "Denied\x1b[2JInfo: \x1b]0;title\x07 go away"))},
        {"bad-banner", option::STANDARD, "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n"},
        {"tls-required-none-offered", 0, plain(Wire(v38).u8(2).u8(1).u8(2))},
        {"vencrypt-old-version", option::TRUST, plain(Wire(v38).u8(1).u8(19).u8(0).u8(1))},
        {"x509none", option::TRUST | option::CLIPBOARD, tls(vencrypt(260), tls_ok_init)},
        {"x509none-certificate-rejected", 0, tls(vencrypt(260), tls_ok_init)},
        {"x509vnc-wrong-password", option::TRUST | option::PASSWORD,
         tls(vencrypt(261), reason(challenge(Wire{}).u32(1), "Authentication failure"))},
        {"x509plain", option::TRUST | option::PASSWORD | option::USERNAME, tls(vencrypt(262), tls_ok_init)},
    };
    for (const auto &seed : seeds) {
        std::ofstream out(dir / seed.name, std::ios::binary);
        out.put(char(seed.options));
        out << seed.script;
    }
    return 0;
}
