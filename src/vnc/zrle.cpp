/*
 * Decodes a ZRLE rectangle in three stages: the length-prefixed compressed bytes are read from the
 * transport, inflated through a zlib stream that lives as long as the decoder, and drawn tile by
 * tile into the framebuffer. Rectangles must be decoded in the order they arrive, since inflating
 * one depends on the state left by those before it. The input, output and tile buffers are members
 * so that their memory is reused. Lengths, palette indexes and runs come from the server and are
 * checked before use.
 */
#include "vnc/zrle.h"

#include <algorithm>
#include <array>
#include <string>

#include "vnc/pixel.h"

namespace vnc {
namespace {

// 64 * 64 = 4096 pixels, the most a tile holds; tiles at the right and bottom edges may hold
// fewer.
constexpr size_t TILE_PIXELS = size_t(ZRLE_TILE) * ZRLE_TILE;

// A read position over the inflated bytes of one rectangle, for pixels of one depth.
template <Depth DEPTH>
class Cursor {
public:
    explicit Cursor(std::span<const uint8_t> data) : data_(data) {}

    // At the end of the data it returns false and leaves `out` alone; the caller words the error,
    // as it knows what was being read.
    bool byte(uint8_t &out) {
        if (pos_ >= data_.size()) return false;
        out = data_[pos_++];
        return true;
    }

    // read_cpixel: one compressed pixel, converted to a framebuffer pixel.
    VncResult<void> read_cpixel(uint8_t *pixel) { return read_cpixels(pixel, 1); }

    // `count` pixels in a row, converted into consecutive framebuffer pixels.
    VncResult<void> read_cpixels(uint8_t *pixels, size_t count) {
        constexpr size_t n = compact_pixel_bytes(DEPTH);
        // Dividing the bytes left, instead of multiplying `count`, cannot overflow. With n = 3 and
        // 10 bytes left, 3 pixels pass and 4 fail before any is converted.
        if ((data_.size() - pos_) / n < count) return VncError::protocol(truncated_pixel_text());
        const uint8_t *in = data_.data() + pos_;
        for (size_t i = 0; i < count; ++i, in += n, pixels += 4) {
            // Widens a compact pixel to the four bytes handed to convert_pixel; the tests on n
            // keep a shorter pixel from reading beyond its own bytes.
            uint8_t raw[4] = {in[0], n > 1 ? in[1] : uint8_t(0), n > 2 ? in[2] : uint8_t(0), 0};
            convert_pixel(DEPTH, raw, pixels);
        }
        pos_ += count * n;
        return {};
    }

    // A run is one more than the sum of its bytes, and a byte of 255 means that another follows:
    // 255, 255, 10 gives 521, and a single 0 gives 1.
    VncResult<size_t> run_length() {
        size_t length = 1;
        uint8_t b = 0;
        for (;;) {
            if (!byte(b)) return VncError::protocol("truncated ZRLE RLE length");
            length += b;
            if (b != 255) return length;
            // Ends a long chain of 255s: after sixteen the length is 4081 and reading goes on,
            // after seventeen it is 4336 and fails. A last byte below 255 returns without this
            // test, so callers still compare the run with the pixels left in the tile.
            if (length >= TILE_PIXELS + 1) return VncError::bounds("ZRLE RLE length exceeds 64x64 tile");
        }
    }

private:
    static const char *truncated_pixel_text() {
        switch (DEPTH) {
            case Depth::True32:
                return "truncated ZRLE 24-bit CPIXEL";
            case Depth::High16:
                return "truncated ZRLE 16-bit PIXEL";
            case Depth::Low8:
                break;
        }
        return "truncated ZRLE 8-bit PIXEL";
    }

    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

using Palette = std::array<uint8_t, 128 * 4>;

// `count` must not exceed the 128 colours a Palette has room for; packed tiles pass 2 to 16 and
// palette RLE tiles 2 to 127.
template <class In>
VncResult<void> read_palette(In &in, Palette &palette, size_t count) {
    return in.read_cpixels(palette.data(), count);
}

void put(uint8_t *tile, size_t index, const uint8_t *colour) { std::copy_n(colour, 4, tile + index * 4); }

template <class In>
VncResult<void> packed_palette_tile(In &in, uint8_t *tile, size_t tw, size_t th, size_t colours) {
    Palette palette{};
    VNC_TRY(read_palette(in, palette, colours));
    // Two colours take 1 bit, 3 or 4 take 2, and 5 to 16 take 4. Each width divides 8, so no index
    // straddles two bytes.
    const unsigned bits = colours == 2 ? 1 : colours <= 4 ? 2 : 4;
    const unsigned mask = (1u << bits) - 1;
    for (size_t row = 0; row < th; ++row) {
        // Each row starts on a fresh byte, which drops the padding of the row before: 5 pixels of
        // 2 bits take 2 bytes, and the last 6 bits go unused.
        uint8_t current = 0;
        int left = 0;  // bits of `current` not yet used
        for (size_t c = 0; c < tw; ++c) {
            if (left == 0) {
                if (!in.byte(current)) return VncError::protocol("truncated ZRLE packed tile");
                left = 8;
            }
            left -= int(bits);
            // Indexes come from the high bits down: at 2 bits, 0xB4 yields 2, 3, 1, 0 as `left`
            // goes 6, 4, 2, 0.
            const unsigned index = (current >> left) & mask;
            // The bits can express more than the palette holds: with 3 colours, a 2-bit index of 3
            // is refused.
            if (index >= colours) return VncError::protocol("ZRLE packed palette index out of range");
            put(tile, row * tw + c, palette.data() + index * 4);
        }
    }
    return {};
}

template <class In>
VncResult<void> plain_rle_tile(In &in, uint8_t *tile, size_t count) {
    uint8_t colour[4] = {};
    for (size_t filled = 0; filled < count;) {
        VNC_TRY(in.read_cpixel(colour));
        auto run = in.run_length();
        if (!run) return std::move(run).error();
        // `filled` never passes `count`, so the subtraction cannot wrap. A run has to end inside
        // its own tile.
        if (*run > count - filled) return VncError::bounds("ZRLE plain RLE run overflows tile");
        for (size_t i = 0; i < *run; ++i) put(tile, filled++, colour);
    }
    return {};
}

template <class In>
VncResult<void> palette_rle_tile(In &in, uint8_t *tile, size_t count, size_t colours) {
    Palette palette{};
    VNC_TRY(read_palette(in, palette, colours));
    for (size_t filled = 0; filled < count;) {
        uint8_t b = 0;
        if (!in.byte(b)) return VncError::protocol("truncated ZRLE palette RLE index");
        // The low seven bits are the index and the top bit announces a run length: 0x05 is one
        // pixel of colour 5, while 0x85 followed by 9 is ten of them.
        const size_t index = b & 0x7F;
        if (index >= colours) return VncError::protocol("ZRLE palette RLE index out of range");
        size_t run = 1;
        if (b & 0x80) {
            auto length = in.run_length();
            if (!length) return std::move(length).error();
            run = *length;
        }
        if (run > count - filled) return VncError::bounds("ZRLE palette RLE run overflows tile");
        for (size_t i = 0; i < run; ++i) put(tile, filled++, palette.data() + index * 4);
    }
    return {};
}

}  // namespace

VncResult<void> ZrleDecoder::decode_rect(VncTransport &in, Framebuffer &fb, uint16_t x, uint16_t y,
                                         uint16_t w, uint16_t h, Depth depth) {
    VNC_TRY(fb.validate_rect(x, y, w, h));
    auto length = in.read_u32();
    if (!length) return std::move(length).error();
    // Checked before input_ is resized, so that the server's number cannot cause a larger
    // allocation than the cap.
    if (*length == 0 || *length > ZRLE_COMPRESSED_CAP)
        return VncError::bounds("ZRLE compressed length " + std::to_string(*length) +
                                " out of bounds (1..=" + std::to_string(ZRLE_COMPRESSED_CAP) + ")");
    VNC_TRY(in.read_into(input_, *length));
    // A rectangle with no pixels still runs its bytes through the stream, so that the stream
    // stays in step with the server's; the output is discarded.
    const size_t tiles =
        ((size_t(w) + ZRLE_TILE - 1) / ZRLE_TILE) * ((size_t(h) + ZRLE_TILE - 1) / ZRLE_TILE);
    // The allowance grows with the tiles: 100 by 70 pixels is 2 by 2 tiles, so 65536 bytes. With a
    // cap of 0, inflate_rect would refuse an empty rectangle's bytes, hence at least one tile.
    VNC_TRY(inflate_rect(std::max<size_t>(tiles, 1) * ZRLE_INFLATE_PER_TILE));
    if (w == 0 || h == 0) return {};
    return decode_zrle_tiles(output_, fb, x, y, w, h, depth, tile_);
}

// Feeds input_ through the stream in steps of at most ZRLE_INFLATE_STEP output bytes, so that
// memory follows what is really produced and not the cap.
VncResult<void> ZrleDecoder::inflate_rect(size_t cap) {
    output_.clear();
    size_t consumed = 0;
    while (consumed < input_.size()) {
        if (output_.size() >= cap)
            return VncError::bounds("ZRLE decompressed data exceeded cap (" + std::to_string(cap) +
                                    " bytes) — possible zlib bomb");
        const size_t start = output_.size();
        const size_t room = std::min(cap - start, ZRLE_INFLATE_STEP);
        output_.resize(start + room);
        const InflateStream::Step step =
            stream_.run(input_.data() + consumed, input_.size() - consumed, output_.data() + start, room);
        if (step.failed) return VncError::protocol("ZRLE zlib error: " + step.message);
        // Cut back to what was produced, so that the next step appends right behind it and no zero
        // filling is read as tile data.
        output_.resize(start + step.produced);
        consumed += step.consumed;
        // A step that moves neither input nor output would repeat forever; the input left over is
        // reported below.
        if (step.stream_end || (step.consumed == 0 && step.produced == 0)) break;
    }
    if (consumed < input_.size())
        return VncError::bounds("ZRLE compressed stream not fully consumed within output cap");
    return {};
}

// Goes through the tiles left to right and top to bottom, each a header byte and the body it calls
// for. Solid tiles become a fill; the others are built in `tile` and then copied to the
// framebuffer.
template <Depth DEPTH>
VncResult<void> draw_tiles(std::span<const uint8_t> data, Framebuffer &fb, uint16_t x, uint16_t y, uint16_t w,
                           uint16_t h, std::vector<uint8_t> &tile) {
    Cursor<DEPTH> in(data);
    // Room for a full tile; a smaller edge tile uses the front of it, with its rows packed tw
    // pixels apart.
    tile.resize(TILE_PIXELS * 4);
    // Stepping by the tile's real height lands exactly on h. With h = 65535, a flat step from
    // 65472 would wrap to 0 and never finish.
    for (uint16_t ty = 0; ty < h; ty = uint16_t(ty + std::min<int>(ZRLE_TILE, h - ty))) {
        const uint16_t th = uint16_t(std::min<int>(ZRLE_TILE, h - ty));
        for (uint16_t tx = 0; tx < w; tx = uint16_t(tx + std::min<int>(ZRLE_TILE, w - tx))) {
            const uint16_t tw = uint16_t(std::min<int>(ZRLE_TILE, w - tx));
            const size_t count = size_t(tw) * th;
            const uint16_t px = uint16_t(x + tx), py = uint16_t(y + ty);
            uint8_t sub = 0;
            if (!in.byte(sub)) return VncError::protocol("truncated ZRLE tile header");
            if (sub == 1) {
                uint8_t colour[4] = {};
                VNC_TRY(in.read_cpixel(colour));
                VNC_TRY(fb.fill_rect(px, py, tw, th, packed(colour)));
                continue;
            }
            // 0 is raw pixels, 2 to 16 a packed palette of that many colours, 128 plain runs, and
            // 130 to 255 runs over 2 to 127 colours; 17 to 127 and 129 are refused.
            if (sub == 0) {
                VNC_TRY(in.read_cpixels(tile.data(), count));
            } else if (sub <= 16) {
                VNC_TRY(packed_palette_tile(in, tile.data(), tw, th, sub));
            } else if (sub == 128) {
                VNC_TRY(plain_rle_tile(in, tile.data(), count));
            } else if (sub >= 130) {
                VNC_TRY(palette_rle_tile(in, tile.data(), count, size_t(sub) - 128));
            } else {
                return VncError::protocol("invalid ZRLE subencoding " + std::to_string(sub));
            }
            VNC_TRY(fb.blit_rgb32(px, py, tw, th, {tile.data(), count * 4}));
        }
    }
    return {};
}

// Turns the run-time depth into a template argument once per rectangle, which makes the pixel size
// a compile-time constant in the loops.
VncResult<void> decode_zrle_tiles(std::span<const uint8_t> data, Framebuffer &fb, uint16_t x, uint16_t y,
                                  uint16_t w, uint16_t h, Depth depth, std::vector<uint8_t> &tile) {
    switch (depth) {
        case Depth::True32:
            return draw_tiles<Depth::True32>(data, fb, x, y, w, h, tile);
        case Depth::High16:
            return draw_tiles<Depth::High16>(data, fb, x, y, w, h, tile);
        case Depth::Low8:
            break;
    }
    return draw_tiles<Depth::Low8>(data, fb, x, y, w, h, tile);
}

}  // namespace vnc
