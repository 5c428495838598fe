// Writes the seeds of vnc_connect_fuzz into the directory given: one script per way a connect
// goes, right or wrong, in each security mode.
//   vnc_connect_seeds DIR
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/vnc/wire.h"
#include "connect_script.h"
#include "seed_files.h"
#include "server_scripts.h"

namespace {

using connect_fuzz::challenge;
using connect_fuzz::first_updates;
using connect_fuzz::reason;
using connect_fuzz::server_init;
using connect_fuzz::vencrypt;
using vnc_test::Wire;
namespace option = connect_fuzz::option;

// Puts the mark between the two parts. vnc_connect_fuzz splits at the first mark it finds, so the
// plain part must not contain one itself.
std::string tls(const Wire &plain, const Wire &in_tls) {
    return std::string(plain.bytes.begin(), plain.bytes.end()) + std::string(connect_fuzz::STARTTLS_MARK) +
           std::string(in_tls.bytes.begin(), in_tls.bytes.end());
}

std::string plain(const Wire &w) { return {w.bytes.begin(), w.bytes.end()}; }

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    const std::filesystem::path dir = argv[1];
    // The builder calls append to the Wire they are called on, so each seed starts from a copy,
    // Wire(v38), and this one stays just the banner.
    const Wire v38 = Wire{}.text("RFB 003.008\n");
    // The leading zero is the security result that accepts the client. The 16 x 8 desktop is just
    // large enough for the rectangles of first_updates: its ZRLE one starts at 0,4 and is 16 x 4,
    // ending at 16,8.
    const Wire tls_ok_init = first_updates(server_init(Wire{}.u32(0), 16, 8, "tls desk"));
    // The options must suit the script for a seed to reach the path it is named after. x509none
    // and x509none-certificate-rejected play the same script; without TRUST the callback turns the
    // certificate down.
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
        // The option byte goes first because the target reads data[0] as the options and the rest
        // as the script.
        std::vector<uint8_t> bytes{seed.options};
        bytes.insert(bytes.end(), seed.script.begin(), seed.script.end());
        // A failed write throws, and nothing here catches it, so the program ends abnormally
        // instead of leaving a partial set unnoticed.
        fuzz_seeds::write_seed(dir, seed.name, bytes);
    }
    return 0;
}
