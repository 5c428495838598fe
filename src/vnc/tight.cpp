/*
 * Decodes Tight rectangles from the transport straight into the framebuffer. decode_rect reads the
 * control byte and handles a fill itself or passes on to the JPEG or basic path. On the basic path
 * read_tight_data leaves the filtered bytes in output_, and one of the blit methods undoes the
 * filter and writes pixels. input_ and output_ are scratch space reused between rectangles, while
 * the zlib streams carry their history along, so one decoder must see a connection's rectangles in
 * the order they arrive.
 */
#include "vnc/tight.h"

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "vnc/announced_write.h"
#include "vnc/pixel.h"

namespace vnc {
namespace {

enum : uint8_t { FILTER_COPY = 0, FILTER_PALETTE = 1, FILTER_GRADIENT = 2 };
enum : uint8_t { TYPE_FILL = 8, TYPE_JPEG = 9 };

}  // namespace

// The first two bytes give seven bits each, lowest first, and their top bit says that another byte
// follows: 0x90 0x4E is 16 + (78 << 7) = 10000.
VncResult<size_t> read_compact_length(VncTransport &in) {
    size_t length = 0;
    for (unsigned i = 0; i < 3; ++i) {
        auto b = in.read_u8();
        if (!b) return std::move(b).error();
        // The third byte has no continuation flag, so all its eight bits count and the largest
        // length is 4194303.
        if (i == 2) return length | size_t(*b) << 14;
        length |= size_t(*b & 0x7F) << (7 * i);
        if (!(*b & 0x80)) break;
    }
    return length;
}

TightDecoder::TightDecoder() = default;

TightDecoder::~TightDecoder() {
    if (jpeg_) tjDestroy(jpeg_);
}

VncResult<void> TightDecoder::decode_rect(VncTransport &in, Framebuffer &fb, uint16_t x, uint16_t y,
                                          uint16_t w, uint16_t h, Depth depth) {
    VNC_TRY(fb.validate_rect(x, y, w, h));
    auto control = in.read_u8();
    if (!control) return std::move(control).error();
    // The low four bits each restart one zlib stream: 0x05 resets streams 0 and 2. This comes
    // before the type is looked at, so fill and JPEG rectangles can carry resets too.
    for (unsigned s = 0; s < 4; ++s)
        if (*control & (1u << s)) streams_[s].reset();
    const Rect r{x, y, w, h};
    const unsigned type = *control >> 4;
    if (type == TYPE_FILL) {
        uint8_t raw[3] = {};
        VNC_TRY(in.read_exact({raw, compact_pixel_bytes(depth)}));
        return fb.fill_rect(x, y, w, h, channels_word(depth, tight_channels(depth, raw)));
    }
    if (type == TYPE_JPEG) return decode_jpeg(in, fb, r);
    // Types 0 to 7 are basic compression, whose lower three bits decode_basic takes apart.
    if (type > TYPE_JPEG)
        return VncError::protocol("unsupported Tight compression type " + std::to_string(type));
    return decode_basic(in, fb, r, *control, depth);
}

VncResult<void> TightDecoder::decode_jpeg(VncTransport &in, Framebuffer &fb, Rect r) {
    auto length = read_compact_length(in);
    if (!length) return std::move(length).error();
    // Checked before the read, so that an announced length over the cap does not size the input
    // buffer.
    if (*length == 0 || *length > TIGHT_JPEG_CAP)
        return VncError::bounds("Tight JPEG payload " + std::to_string(*length) + " exceeds cap " +
                                std::to_string(TIGHT_JPEG_CAP));
    VNC_TRY(in.read_into(input_, *length));
    if (!jpeg_) jpeg_ = tjInitDecompress();
    if (!jpeg_)
        return VncError::protocol(std::string("Tight JPEG decode failed: ") + tjGetErrorStr2(nullptr));
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(jpeg_, input_.data(), input_.size(), &width, &height, &subsampling,
                            &colourspace) != 0)
        return VncError::protocol(std::string("Tight JPEG decode failed: ") + tjGetErrorStr2(jpeg_));
    // tjDecompress2 is told to produce r.w by r.h pixels in the framebuffer, so an image of any
    // other size is refused before a pixel is written.
    if (width != r.w || height != r.h)
        return VncError::bounds("Tight JPEG dimension mismatch: expected " + std::to_string(r.w) + "x" +
                                std::to_string(r.h) + ", got " + std::to_string(width) + "x" +
                                std::to_string(height));
    if (r.w == 0 || r.h == 0) return {};
    const auto writing = fb.write({r.x, r.y, r.w, r.h});
    // A progressive image with endless scans would hold the worker: their number is limited.
    const int rc = tjDecompress2(jpeg_, input_.data(), input_.size(), writing.pixel_at(r.x, r.y), r.w,
                                 int(writing.stride()), r.h, TJPF_BGRA, TJFLAG_LIMITSCANS);
    // Comes before the result is checked, because a decode that fails midway may already have
    // written some rows.
    announce_write(writing.pixel_at(r.x, r.y), size_t(r.w) * 4, writing.stride(), r.h);
    // A warning means that TurboJPEG recovered from damaged data; the picture is kept.
    if (rc != 0 && tjGetErrorCode(jpeg_) != TJERR_WARNING)
        return VncError::protocol(std::string("Tight JPEG decode failed: ") + tjGetErrorStr2(jpeg_));
    return {};
}

VncResult<void> TightDecoder::decode_basic(VncTransport &in, Framebuffer &fb, Rect r, uint8_t control,
                                           Depth depth) {
    // Bits 4 and 5 choose the zlib stream and bit 6 says that a filter byte follows: 0x60 means
    // stream 2 with an explicit filter. Without bit 6 the copy filter applies.
    const unsigned stream = (control >> 4) & 3;
    uint8_t filter = FILTER_COPY;
    if (control & 0x40) {
        auto f = in.read_u8();
        if (!f) return std::move(f).error();
        filter = *f;
        if (filter > FILTER_GRADIENT)
            return VncError::protocol("unsupported Tight filter " + std::to_string(filter));
    }
    const size_t p = compact_pixel_bytes(depth);
    const size_t pixels = size_t(r.w) * r.h;
    if (filter == FILTER_PALETTE) {
        auto n = in.read_u8();
        if (!n) return std::move(n).error();
        // The byte holds the count less one, so 0 to 255 stands for 1 to 256 colours, which is
        // what `raw` has room for.
        const size_t colours = size_t(*n) + 1;
        uint8_t raw[256 * 3];
        VNC_TRY(in.read_exact({raw, colours * p}));
        std::vector<uint8_t> palette(colours * 4);
        for (size_t i = 0; i < colours; ++i) convert_tight_pixel(depth, raw + i * p, palette.data() + i * 4);
        // Two colours take one bit per pixel with each row padded to a whole byte: 10 by 3 pixels
        // need 2 * 3 = 6 bytes. Any other count, even a single colour, takes one index byte per
        // pixel, here 30.
        VNC_TRY(read_tight_data(in, stream, colours == 2 ? (size_t(r.w) + 7) / 8 * r.h : pixels));
        return blit_palette_data(fb, r, palette);
    }
    VNC_TRY(read_tight_data(in, stream, pixels * p));
    if (filter == FILTER_GRADIENT)
        blit_gradient_data(fb, r, depth);
    else
        blit_raw_data(fb, r, depth);
    return {};
}

VncResult<void> TightDecoder::read_tight_data(VncTransport &in, unsigned stream, size_t expected) {
    // The buffer only grows: growing it again for every rectangle would clear it every time.
    if (output_.size() < expected) output_.resize(expected);
    // Data this short comes uncompressed and without a length, and leaves the zlib stream
    // untouched: three pixels of 3 bytes make 9 bytes.
    if (expected < TIGHT_MIN_COMPRESSED) return in.read_exact({output_.data(), expected});
    auto length = read_compact_length(in);
    if (!length) return std::move(length).error();
    if (*length == 0 || *length > TIGHT_COMPRESSED_CAP)
        return VncError::bounds("Tight compressed payload " + std::to_string(*length) + " exceeds cap " +
                                std::to_string(TIGHT_COMPRESSED_CAP));
    VNC_TRY(in.read_into(input_, *length));
    const InflateStream::Step step =
        streams_[stream].run(input_.data(), input_.size(), output_.data(), expected);
    if (step.failed) return VncError::protocol("Tight zlib decompression failed: " + step.message);
    // After a short result the rest of output_ would still hold an earlier rectangle's bytes, and
    // the blit would draw them.
    if (step.produced != expected)
        return VncError::protocol("Tight zlib produced " + std::to_string(step.produced) +
                                  " bytes, expected " + std::to_string(expected));
    return {};
}

void TightDecoder::blit_raw_data(Framebuffer &fb, Rect r, Depth depth) const {
    const size_t p = compact_pixel_bytes(depth);
    const uint8_t *src = output_.data();
    const auto writing = fb.write({r.x, r.y, r.w, r.h});
    for (uint16_t row = 0; row < r.h; ++row) {
        uint8_t *dst = writing.pixel_at(r.x, uint16_t(r.y + row));
        // `src` runs on from row to row, as the data has no row padding.
        for (size_t c = 0; c < r.w; ++c, src += p) convert_tight_pixel(depth, src, dst + c * 4);
    }
}

VncResult<void> TightDecoder::blit_palette_data(Framebuffer &fb, Rect r,
                                                const std::vector<uint8_t> &palette) const {
    const size_t colours = palette.size() / 4;
    const uint8_t *src = output_.data();
    if (colours == 2) {
        const size_t row_bytes = (size_t(r.w) + 7) / 8;
        const auto writing = fb.write({r.x, r.y, r.w, r.h});
        for (uint16_t row = 0; row < r.h; ++row, src += row_bytes) {
            uint8_t *dst = writing.pixel_at(r.x, uint16_t(r.y + row));
            for (size_t c = 0; c < r.w; ++c) {
                // The leftmost pixel is the highest bit: column 10 reads byte 1 shifted right by
                // 5.
                const unsigned bit = (src[c / 8] >> (7 - c % 8)) & 1;
                std::copy_n(palette.data() + bit * 4, 4, dst + c * 4);
            }
        }
        return {};
    }
    // The indexes are checked in one pass before any pixel is written, then copied as words.
    const uint8_t *end = src + size_t(r.w) * r.h;
    if (const uint8_t *bad = std::find_if(src, end, [&](uint8_t index) { return index >= colours; });
        bad != end)
        return VncError::protocol("Tight palette index " + std::to_string(*bad) + " out of range (" +
                                  std::to_string(colours) + " colours)");
    std::array<uint32_t, 256> words{};
    std::memcpy(words.data(), palette.data(), palette.size());
    const auto writing = fb.write({r.x, r.y, r.w, r.h});
    for (uint16_t row = 0; row < r.h; ++row) {
        uint8_t *dst = writing.pixel_at(r.x, uint16_t(r.y + row));
        for (size_t c = 0; c < r.w; ++c, ++src) std::memcpy(dst + c * 4, &words[*src], 4);
    }
    return {};
}

// Each channel arrives as its difference from a prediction, left + up - up_left, so pixels have to
// be rebuilt in order, row by row. Neighbours beyond the rectangle's left or top edge count as 0.
void TightDecoder::blit_gradient_data(Framebuffer &fb, Rect r, Depth depth) const {
    const Channels max = channel_maxima(depth);
    const size_t p = compact_pixel_bytes(depth);
    std::vector<int> above(size_t(r.w) * 3, 0), current(size_t(r.w) * 3, 0);
    const uint8_t *src = output_.data();
    const auto writing = fb.write({r.x, r.y, r.w, r.h});
    for (uint16_t row = 0; row < r.h; ++row) {
        uint8_t *dst = writing.pixel_at(r.x, uint16_t(r.y + row));
        for (size_t c = 0; c < r.w; ++c, src += p) {
            const Channels data = tight_channels(depth, src);
            Channels rebuilt{};
            for (size_t k = 0; k < 3; ++k) {
                const int left = c ? current[(c - 1) * 3 + k] : 0;
                const int up = above[c * 3 + k];
                const int up_left = c ? above[(c - 1) * 3 + k] : 0;
                // With a maximum of 255, left 200, up 100 and up_left 20 give 280, clamped to 255.
                const int prediction = std::clamp(left + up - up_left, 0, int(max[k]));
                // The sum wraps at the channel's range: a difference of 10 on a prediction of 255
                // gives 265 % 256 = 9.
                const int value = (int(data[k]) + prediction) % int(max[k] + 1);
                current[c * 3 + k] = value;
                rebuilt[k] = unsigned(value);
            }
            put_word(channels_word(depth, rebuilt), dst + c * 4);
        }
        // The finished row becomes the one above. The old values now in `current` do no harm,
        // since each entry is written before it is read as a left neighbour.
        std::swap(above, current);
    }
}

}  // namespace vnc
