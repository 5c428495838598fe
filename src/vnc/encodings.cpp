/*
 * Turns rectangle bodies from the server into framebuffer pixels, a cursor image, a name or a new
 * desktop size. Each decoder consumes its body in wire order and returns the first failure to its
 * caller. Sizes are checked before buffers are allocated or pixels touched. Network reads stay
 * outside the life of a Framebuffer::Writing, so a slow server cannot keep the shared lock held.
 */
#include "vnc/encodings.h"
#include "common/utf8.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "vnc/pixel.h"
#include "vnc/text.h"

namespace vnc {

VncResult<void> decode_raw_rect(VncTransport &in, Framebuffer &fb, uint16_t x, uint16_t y, uint16_t w,
                                uint16_t h, Depth depth) {
    VNC_TRY(fb.validate_rect(x, y, w, h));
    if (size_t(w) * h == 0) return {};
    // Row by row: each is read whole before the framebuffer is written. 32-bit pixels come in the
    // framebuffer's own order.
    const size_t bpp = bytes_per_pixel(depth);
    std::vector<uint8_t> row(size_t(w) * bpp);
    // A read that fails part way leaves the rows above it already written.
    for (uint16_t r = 0; r < h; ++r) {
        VNC_TRY(in.read_exact(row));
        if (depth == Depth::True32) {
            VNC_TRY(fb.blit_rgb32(x, uint16_t(y + r), w, 1, row));
            continue;
        }
        // Lives for one row only, so the lock is released before the next read.
        const auto writing = fb.write({x, uint16_t(y + r), w, 1});
        uint8_t *dst = writing.pixel_at(x, uint16_t(y + r));
        for (size_t c = 0; c < w; ++c) convert_pixel(depth, row.data() + c * bpp, dst + c * 4);
    }
    return {};
}

VncResult<void> decode_copy_rect(VncTransport &in, Framebuffer &fb, uint16_t x, uint16_t y, uint16_t w,
                                 uint16_t h) {
    // The source position is read before any check or early return, because even an empty
    // rectangle carries these four bytes.
    auto src_x = in.read_u16();
    if (!src_x) return std::move(src_x).error();
    auto src_y = in.read_u16();
    if (!src_y) return std::move(src_y).error();
    VNC_TRY(fb.validate_rect(x, y, w, h));
    VNC_TRY(fb.validate_rect(*src_x, *src_y, w, h));
    if (w == 0 || h == 0 || (*src_x == x && *src_y == y)) return {};
    const size_t row_bytes = size_t(w) * 4;
    const auto writing = fb.write({x, y, w, h});
    // memmove, since source and destination overlap within a row when the copy is sideways.
    const auto copy_row = [&](uint16_t r) {
        std::memmove(writing.pixel_at(x, uint16_t(y + r)), writing.pixel_at(*src_x, uint16_t(*src_y + r)),
                     row_bytes);
    };
    // When moving down, rows go bottom first. With src_y 8, y 10 and h 4, going top down would
    // overwrite row 10 before it is read as the source of row 12.
    if (y > *src_y)
        for (int r = h - 1; r >= 0; --r) copy_row(uint16_t(r));
    else
        for (uint16_t r = 0; r < h; ++r) copy_row(r);
    return {};
}

VncResult<CursorImage> decode_cursor(VncTransport &in, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                     Depth depth) {
    // The cap bounds the colour data at 384 * 384 * 4 = 589824 bytes.
    if (w > MAX_CURSOR_SIDE || h > MAX_CURSOR_SIDE)
        return VncError::bounds("cursor dimensions " + std::to_string(w) + "x" + std::to_string(h) +
                                " exceed cap " + std::to_string(MAX_CURSOR_SIDE) + "x" +
                                std::to_string(MAX_CURSOR_SIDE));
    CursorImage cursor;
    // Returning here also keeps w - 1 and h - 1 below from wrapping.
    if (size_t(w) * h == 0) return cursor;
    // A hot spot outside the image is the nearest pixel of it.
    cursor.hotspot_x = std::min<uint16_t>(x, uint16_t(w - 1));
    cursor.hotspot_y = std::min<uint16_t>(y, uint16_t(h - 1));
    const size_t bpp = bytes_per_pixel(depth);
    // Mask rows are padded to whole bytes: a width of 10 takes 2.
    const size_t mask_row = (size_t(w) + 7) / 8;
    std::vector<uint8_t> colours, mask;
    VNC_TRY(in.read_into(colours, size_t(w) * h * bpp));
    VNC_TRY(in.read_into(mask, mask_row * h));
    cursor.width = w;
    cursor.height = h;
    cursor.pixels.resize(size_t(w) * h * 4);
    for (size_t r = 0; r < h; ++r) {
        for (size_t c = 0; c < w; ++c) {
            const size_t i = r * w + c;
            uint8_t *out = cursor.pixels.data() + i * 4;
            convert_pixel(depth, colours.data() + i * bpp, out);
            // Mask bits run from the most significant down: column 9 is bit 0x40 of the row's
            // second byte. Alpha is set after convert_pixel has written the pixel.
            out[ALPHA] = (mask[r * mask_row + c / 8] & (0x80 >> (c % 8))) ? 255 : 0;
        }
    }
    return cursor;
}

VncResult<std::string> decode_desktop_name(VncTransport &in, size_t max_bytes) {
    auto length = in.read_u32();
    if (!length) return std::move(length).error();
    if (*length > MAX_DESKTOP_NAME_WIRE)
        return VncError::bounds("DesktopName wire length " + std::to_string(*length) + " exceeds cap 65536");
    std::vector<uint8_t> bytes;
    // The whole name is read even if only its start is kept, so the next message begins at the
    // right byte.
    VNC_TRY(in.read_into(bytes, *length));
    const size_t kept = std::min<size_t>(bytes.size(), max_bytes);
    return common::utf8::lossy({reinterpret_cast<const char *>(bytes.data()), kept});
}

VncResult<std::optional<DesktopScreen>> decode_extended_desktop_size(VncTransport &in, Framebuffer &fb,
                                                                     uint16_t w, uint16_t h) {
    auto screens = in.read_u8();
    if (!screens) return std::move(screens).error();
    VNC_TRY(in.skip(3));
    std::optional<DesktopScreen> first;
    // The loop goes on after the first screen because all the entries, 16 bytes each, must be
    // consumed.
    for (unsigned i = 0; i < *screens; ++i) {
        auto id = in.read_u32();
        if (!id) return std::move(id).error();
        VNC_TRY(in.skip(8));  // x, y, width, height
        auto flags = in.read_u32();
        if (!flags) return std::move(flags).error();
        if (!first) first = DesktopScreen{*id, *flags};
    }
    // Resizing comes last, so a truncated screen list leaves the framebuffer as it was.
    VNC_TRY(fb.resize(w, h));
    return first;
}

}  // namespace vnc
