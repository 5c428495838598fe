#pragma once

#include <string>

#include "../tests/vnc/wire.h"
#include "vnc/encodings.h"
#include "vnc/messages.h"

// Pieces of the scripts that the connect targets' servers play.
namespace connect_fuzz {

// ServerInit of a `width` x `height` desktop named `name`, after what `w` holds.
inline vnc_test::Wire server_init(vnc_test::Wire w, unsigned width, unsigned height,
                                  const std::string &name) {
    return w.u16(width).u16(height).repeat(0, 16).u32(uint32_t(name.size())).text(name);
}

// VNC authentication's challenge, after what `w` holds.
inline vnc_test::Wire challenge(vnc_test::Wire w) { return w.repeat(0x5A, 16); }

// A refusal's or a clipboard's text with its length, after what `w` holds.
inline vnc_test::Wire reason(vnc_test::Wire w, const std::string &text) {
    return w.u32(uint32_t(text.size())).text(text);
}

// A session's first messages, after what `w` holds: what a server that takes desktop sizes,
// continuous updates and fences sends, then pixels of 32 bits in several encodings, a new name, a
// bell and clipboard text.
inline vnc_test::Wire first_updates(vnc_test::Wire w) {
    namespace encoding = vnc::encoding;
    using vnc_test::Wire;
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

// Version 3.8, VeNCrypt with this one subtype, accepted: what comes before TLS begins.
inline vnc_test::Wire vencrypt(unsigned subtype) {
    return vnc_test::Wire{}.text("RFB 003.008\n").u8(1).u8(19).u8(0).u8(2).u8(0).u8(1).u32(subtype).u8(1);
}

}  // namespace connect_fuzz
