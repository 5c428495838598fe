// ZRLE: both the stream level (length, inflate cap) and the tiles of raw inflated bytes.
#include <vector>

#include "vnc/zrle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 5) return 0;
    const vnc::Depth depth = vnc::Depth(data[0] % 3);
    const uint16_t x = data[1] % 80, y = data[2] % 80, w = data[3], h = data[4];
    auto fb = vnc::Framebuffer::create(200, 200);
    std::vector<uint8_t> tile;
    (void)vnc::decode_zrle_tiles({data + 5, size - 5}, *fb, x, y, w, h, depth, tile);
    vnc::MemoryStream in({data + 5, data + size});
    vnc::ZrleDecoder zrle;
    while (in.remaining() > 0 && zrle.decode_rect(in, *fb, x, y, w, h, depth)) {
    }
    return 0;
}
