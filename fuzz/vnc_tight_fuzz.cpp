// Tight rectangles: the first bytes choose the depth and the rectangle, the rest is the payload.
#include "vnc/tight.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 5) return 0;
    const vnc::Depth depth = vnc::Depth(data[0] % 3);
    const uint16_t x = data[1] % 80, y = data[2] % 80, w = data[3], h = data[4];
    vnc::MemoryStream in({data + 5, data + size});
    auto fb = vnc::Framebuffer::create(200, 200);
    vnc::TightDecoder tight;
    while (in.remaining() > 0 && tight.decode_rect(in, *fb, x, y, w, h, depth)) {
    }
    return 0;
}
