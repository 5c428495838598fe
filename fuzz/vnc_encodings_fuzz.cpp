// Raw, CopyRect and the pseudo-encodings.
#include "vnc/encodings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The header takes six bytes: depth, x, y, width, height and decoder. An input of exactly six
    // leaves the decoder an empty stream.
    if (size < 6) return 0;
    const vnc::Depth depth = vnc::Depth(data[0] % 3);
    const uint16_t x = data[1], y = data[2], w = data[3], h = data[4];
    vnc::MemoryStream in({data + 6, data + size});
    // Smaller than the header's reach: x and width go up to 255 each, so rectangles may lie partly
    // or wholly outside.
    auto fb = vnc::Framebuffer::create(160, 120);
    // For example, 7 % 5 is 2 and picks the cursor.
    switch (data[5] % 5) {
        case 0:
            (void)vnc::decode_raw_rect(in, *fb, x, y, w, h, depth);
            break;
        case 1:
            (void)vnc::decode_copy_rect(in, *fb, x, y, w, h);
            break;
        case 2:
            (void)vnc::decode_cursor(in, x, y, uint16_t(w * 2), uint16_t(h * 2), depth);
            break;
        case 3:
            (void)vnc::decode_desktop_name(in, 256);
            break;
        default:
            (void)vnc::decode_extended_desktop_size(in, *fb, uint16_t(w * 8), uint16_t(h * 8));
    }
    return 0;
}
