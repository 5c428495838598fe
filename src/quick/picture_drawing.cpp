#include "quick/picture_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t OPAQUE = 0xff000000u;
// At least this many pixels drawn at natural size are streamed: a quarter of a 1920x1080 desktop.
constexpr size_t STREAMED_PIXELS = 512 * 1024;
// Blend weights are in 64ths (a signed byte, which the vectorised blends multiply by, holds no
// 128), and every blend rounds to the nearest level: a pixel comes out the same whichever code
// blends it, so a repaint of a part draws it as a repaint of the whole does.
constexpr uint32_t WHOLE = 64, HALF = WHOLE / 2, WEIGHT_BITS = 6;

// `count` bytes: `weight` 64ths of `b`'s and the rest of `a`'s.
void blend_rows_scalar(const uint8_t *a, const uint8_t *b, uint32_t weight, uint8_t *out, size_t count) {
    const auto keep = uint16_t(WHOLE - weight), take = uint16_t(weight);
    for (size_t i = 0; i < count; ++i) out[i] = uint8_t((a[i] * keep + b[i] * take + HALF) >> WEIGHT_BITS);
}

#if defined(__x86_64__)
// blend_rows_scalar 32 bytes at a time, with AVX2's multiply-and-add of byte pairs: each byte of
// `a` beside the same of `b`.
__attribute__((target("avx2"))) void blend_rows_avx2(const uint8_t *a, const uint8_t *b, uint32_t weight,
                                                     uint8_t *out, size_t count) {
    const auto take = uint16_t(weight), keep = uint16_t(WHOLE - weight);
    const __m256i weights = _mm256_set1_epi16(int16_t(keep | take << 8)), half = _mm256_set1_epi16(HALF);
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i upper = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + i));
        const __m256i lower = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + i));
        // Unpacking and packing both keep to each 128-bit lane: the bytes come out in order.
        const __m256i low = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(upper, lower), weights);
        const __m256i high = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(upper, lower), weights);
        _mm256_storeu_si256(
            reinterpret_cast<__m256i *>(out + i),
            _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(low, half), WEIGHT_BITS),
                                _mm256_srli_epi16(_mm256_add_epi16(high, half), WEIGHT_BITS)));
    }
    blend_rows_scalar(a + i, b + i, weight, out + i, count - i);
}
#endif

// blend_rows_scalar, vectorised where the processor can.
void blend_rows(const uint8_t *a, const uint8_t *b, uint32_t weight, uint8_t *out, size_t count) {
#if defined(__x86_64__)
    static const bool AVX2 = __builtin_cpu_supports("avx2");
    if (AVX2) return blend_rows_avx2(a, b, weight, out, count);
#endif
    blend_rows_scalar(a, b, weight, out, count);
}

// Where the centre of a pixel falls on a line of the source: the source pixel at or before it and
// the weight of the one after it.
struct Sample {
    int first = 0;
    uint32_t weight = 0;
};

// The samples of the pixels [start, end) of a line that shows `size` source pixels over
// [origin, origin + extent).
std::vector<Sample> samples(int start, int end, qreal origin, qreal extent, int size) {
    std::vector<Sample> out;
    out.reserve(size_t(std::max(end - start, 0)));
    const qreal step = size / extent;
    for (int pixel = start; pixel < end; ++pixel) {
        const qreal at = (pixel + 0.5 - origin) * step - 0.5;
        int first = int(std::floor(at));
        auto weight = uint32_t(std::lround((at - first) * WHOLE));
        if (weight == WHOLE) {
            ++first;
            weight = 0;
        }
        if (first < 0) first = 0, weight = 0;
        if (first >= size - 1) first = size - 1, weight = 0;
        out.push_back({first, weight});
    }
    return out;
}

// Each pixel of `out` the blend of the pixel of `line` its sample names and the one after it. The
// line has a pixel after the last one named.
void blend_across_scalar(const uint32_t *line, const Sample *columns, size_t count, uint32_t *out) {
    // Two channels at a time, each in 16 bits of its own.
    constexpr uint32_t EVEN_BYTES = 0x00ff00ffu, HALVES = HALF | HALF << 16;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t a = line[columns[i].first], b = line[columns[i].first + 1];
        const uint32_t take = columns[i].weight, keep = WHOLE - take;
        const uint32_t even =
            (((a & EVEN_BYTES) * keep + (b & EVEN_BYTES) * take + HALVES) >> WEIGHT_BITS) & EVEN_BYTES;
        const uint32_t odd = ((((a >> 8) & EVEN_BYTES) * keep + ((b >> 8) & EVEN_BYTES) * take + HALVES)
                              << (8 - WEIGHT_BITS)) &
                             ~EVEN_BYTES;
        out[i] = even | odd | OPAQUE;
    }
}

#if defined(__x86_64__)
// Of two pixels' bytes, each channel of the first beside the same of the second.
__attribute__((target("ssse3"))) inline __m128i channel_pairs() {
    return _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
}

// Pixels i and i + 1 of blend_across_ssse3, as four 16-bit channels each.
__attribute__((target("ssse3"))) inline __m128i blend_two(const uint32_t *line, const Sample *columns,
                                                          const uint8_t *weights, __m128i pairs, size_t i) {
    const __m128i loaded =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(line + columns[i].first)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i *>(line + columns[i + 1].first)));
    const __m128i weighted = _mm_maddubs_epi16(
        _mm_shuffle_epi8(loaded, pairs), _mm_loadu_si128(reinterpret_cast<const __m128i *>(weights + i * 8)));
    return _mm_srli_epi16(_mm_add_epi16(weighted, _mm_set1_epi16(HALF)), WEIGHT_BITS);
}

// blend_across_scalar four pixels at a time, with SSSE3's multiply-and-add of byte pairs: the
// weights as bytes each after the other (`keep`, `take`) once for each channel.
__attribute__((target("ssse3"))) void blend_across_ssse3(const uint32_t *line, const Sample *columns,
                                                         const uint8_t *weights, size_t count,
                                                         uint32_t *out) {
    const __m128i opaque = _mm_set1_epi32(int(OPAQUE)), pairs = channel_pairs();
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i four = _mm_packus_epi16(blend_two(line, columns, weights, pairs, i),
                                              blend_two(line, columns, weights, pairs, i + 2));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_or_si128(four, opaque));
    }
    blend_across_scalar(line, columns + i, count - i, out + i);
}

// `count` pixels copied with AVX2's streaming stores: to memory past the caches, without reading
// what they replace first (for the window's image, which the X server reads from memory), whole
// 32-byte lines of `out` at a time.
__attribute__((target("avx2"))) void copy_streamed_avx2(const uint32_t *from, uint32_t *out, size_t count) {
    const size_t head = std::min(count, (32 - reinterpret_cast<uintptr_t>(out) % 32) % 32 / 4);
    std::memcpy(out, from, head * 4);
    size_t i = head;
    for (; i + 8 <= count; i += 8)
        _mm256_stream_si256(reinterpret_cast<__m256i *>(out + i),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + i)));
    _mm_sfence();
    std::memcpy(out + i, from + i, (count - i) * 4);
}
#endif

// `count` pixels copied, `stream`ed past the caches where the processor can.
void copy_pixels(const uint32_t *from, uint32_t *out, size_t count, bool stream) {
#if defined(__x86_64__)
    static const bool AVX2 = __builtin_cpu_supports("avx2");
    if (stream && AVX2) return copy_streamed_avx2(from, out, count);
#endif
    std::memcpy(out, from, count * 4);
}

// The weights of `columns` as blend_across_ssse3 takes them.
std::vector<uint8_t> byte_weights(const std::vector<Sample> &columns) {
    std::vector<uint8_t> out;
    out.reserve(columns.size() * 8);
    for (const Sample &column : columns) {
        const auto take = uint8_t(column.weight), keep = uint8_t(WHOLE - column.weight);
        for (int channel = 0; channel < 4; ++channel) out.insert(out.end(), {keep, take});
    }
    return out;
}

// The pixels [first, last) of a line that a picture over [origin, origin + extent) covers, as Qt's
// painter rounds its edges.
std::pair<int, int> covered(qreal origin, qreal extent) { return {qRound(origin), qRound(origin + extent)}; }

}  // namespace

bool can_draw_picture(const QImage &into, const QImage &source) {
    const bool into_32 =
        into.format() == QImage::Format_RGB32 || into.format() == QImage::Format_ARGB32_Premultiplied;
    return into_32 && source.format() == QImage::Format_RGB32;
}

void draw_picture(QImage &into, const QRect &clip, const QRectF &target, const QImage &source) {
    if (!can_draw_picture(into, source) || source.isNull() || target.isEmpty()) return;
    const auto [left, right] = covered(target.x(), target.width());
    const auto [top, bottom] = covered(target.y(), target.height());
    const QRect drawn = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & clip & into.rect();
    if (drawn.isEmpty()) return;
    const auto source_row = [&source](int row) {
        return reinterpret_cast<const uint32_t *>(source.constScanLine(row));
    };
    // Written where the painter of the window writes, never detached from it (as scanLine() would).
    const auto row_of = [&into, &drawn](int row) {
        return reinterpret_cast<uint32_t *>(const_cast<uchar *>(into.constScanLine(row))) + drawn.x();
    };
    const size_t width = size_t(drawn.width());

    // At its natural size on whole pixels, a copy of its rows, as Qt's painter copies them (the
    // pixels of Format_RGB32 are opaque whatever their first byte holds).
    if (target.size() == QSizeF(source.size()) && target.topLeft() == QPointF(target.topLeft().toPoint())) {
        const QPoint offset = target.topLeft().toPoint();
        // A large part, such as a whole desktop, goes past the caches, which it would only fill.
        const bool stream = width * size_t(drawn.height()) >= STREAMED_PIXELS;
        for (int row = drawn.top(); row <= drawn.bottom(); ++row)
            copy_pixels(source_row(row - offset.y()) + (drawn.x() - offset.x()), row_of(row), width, stream);
        return;
    }

    std::vector<Sample> columns =
        samples(drawn.left(), drawn.right() + 1, target.x(), target.width(), source.width());
    const std::vector<Sample> rows =
        samples(drawn.top(), drawn.bottom() + 1, target.y(), target.height(), source.height());
    // The source columns the drawn pixels blend, with one more after them, blended from two rows
    // for each drawn row.
    const int first_column = columns.front().first;
    const size_t span = size_t(columns.back().first - first_column + 2);
    for (Sample &column : columns) column.first -= first_column;
    std::vector<uint32_t> between(span);
#if defined(__x86_64__)
    static const bool SSSE3 = __builtin_cpu_supports("ssse3");
    const std::vector<uint8_t> weights = SSSE3 ? byte_weights(columns) : std::vector<uint8_t>();
#endif
    for (int row = drawn.top(); row <= drawn.bottom(); ++row) {
        const Sample vertical = rows[size_t(row - drawn.top())];
        const uint32_t *upper = source_row(vertical.first) + first_column;
        const uint32_t *lower = source_row(std::min(vertical.first + 1, source.height() - 1)) + first_column;
        // The last source column has no column after it: the weight of one after it is 0.
        const size_t whole = std::min(span, size_t(source.width() - first_column));
        blend_rows(reinterpret_cast<const uint8_t *>(upper), reinterpret_cast<const uint8_t *>(lower),
                   vertical.weight, reinterpret_cast<uint8_t *>(between.data()), whole * 4);
        if (whole < span) between[whole] = between[whole - 1];
#if defined(__x86_64__)
        if (SSSE3) {
            blend_across_ssse3(between.data(), columns.data(), weights.data(), columns.size(), row_of(row));
            continue;
        }
#endif
        blend_across_scalar(between.data(), columns.data(), columns.size(), row_of(row));
    }
}
