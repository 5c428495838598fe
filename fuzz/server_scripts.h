#pragma once

#include <string>

#include "../tests/vnc/wire.h"

// Pieces of the scripts that the connect targets' servers play.
namespace connect_fuzz {

// ServerInit of a `width` x `height` desktop named `name`, after what `w` holds.
inline vnc_test::Wire server_init(vnc_test::Wire w, unsigned width, unsigned height,
                                  const std::string &name) {
    return w.u16(width).u16(height).repeat(0, 16).u32(uint32_t(name.size())).text(name);
}

// Version 3.8, VeNCrypt with this one subtype, accepted: what comes before TLS begins.
inline vnc_test::Wire vencrypt(unsigned subtype) {
    return vnc_test::Wire{}.text("RFB 003.008\n").u8(1).u8(19).u8(0).u8(2).u8(0).u8(1).u32(subtype).u8(1);
}

}  // namespace connect_fuzz
