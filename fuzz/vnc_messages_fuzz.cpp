// Server messages after the handshake, through every decoder, on a small framebuffer.
#include "vnc/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const vnc::Depth depth = vnc::Depth(data[0] % 3);
    vnc::MemoryStream in({data + 1, data + size});
    auto fb = vnc::Framebuffer::create(97, 65);
    vnc::ZrleDecoder zrle;
    vnc::TightDecoder tight;
    while (in.remaining() > 0) {
        auto type = in.read_u8();
        if (!type) break;
        if (!vnc::read_server_message_of_type(*type, in, *fb, zrle, tight, depth)) break;
    }
    return 0;
}
