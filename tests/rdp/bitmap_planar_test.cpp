// The GDI's planar decoder, made for tiles, decodes a bitmap larger than a tile: it grows to it.
#include "rdp/bitmap_planar.h"
#include "rdp/session_record.h"

#include <freerdp/codec/planar.h>
#include <freerdp/codecs.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/graphics.h>
#include <gtest/gtest.h>
#include <winpr/crt.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr BYTE COLOUR[4] = {0xcc, 0x66, 0x33, 0xff};  // blue, green, red, alpha

// A planar-compressed bitmap of one colour, 32 bits.
std::vector<BYTE> planar_bitmap(uint32_t width, uint32_t height) {
    std::vector<uint32_t> pixels(size_t(width) * height);
    // The colour is copied byte by byte, which keeps blue first in memory, as BGRA32 expects,
    // whatever the machine's byte order.
    for (uint32_t &pixel : pixels) std::memcpy(&pixel, COLOUR, 4);
    BITMAP_PLANAR_CONTEXT *encoder =
        freerdp_bitmap_planar_context_new(PLANAR_FORMAT_HEADER_RLE | PLANAR_FORMAT_HEADER_NA, width, height);
    UINT32 size = 0;
    // The null destination makes FreeRDP allocate the output. It is freed below, once the vector
    // holds a copy.
    BYTE *compressed =
        freerdp_bitmap_compress_planar(encoder, reinterpret_cast<const BYTE *>(pixels.data()),
                                       PIXEL_FORMAT_BGRA32, width, height, width * 4, nullptr, &size);
    std::vector<BYTE> bytes(compressed, compressed + size);
    free(compressed);
    freerdp_bitmap_planar_context_free(encoder);
    return bytes;
}

TEST(BitmapPlanar, ABitmapLargerThanATileIsDecodedOnceTheDecoderIsMadeForTiles) {
    // The session context keeps only a pointer to this record, so the record must outlive the
    // context.
    rdp::SessionRecord record(51, {1024, 768, 1, 100});
    freerdp *instance = freerdp_new();
    ASSERT_NE(instance, nullptr);
    // freerdp_context_new allocates as many bytes as this says. It must be set first, or storing
    // the record pointer would write past the end of the context.
    instance->ContextSize = sizeof(rdp::SessionContext);
    ASSERT_TRUE(freerdp_context_new(instance));
    reinterpret_cast<rdp::SessionContext *>(instance->context)->record = &record;
    rdpContext *context = instance->context;
    ASSERT_TRUE(freerdp_settings_set_uint32(context->settings, FreeRDP_DesktopWidth, 1024));
    ASSERT_TRUE(freerdp_settings_set_uint32(context->settings, FreeRDP_DesktopHeight, 768));
    // The decoders as a connect makes them, then sized to the desktop as a resize does.
    context->codecs = freerdp_client_codecs_new(0);
    ASSERT_TRUE(freerdp_client_codecs_prepare(context->codecs, FREERDP_CODEC_ALL, 64, 64));
    ASSERT_TRUE(freerdp_client_codecs_reset(context->codecs, FREERDP_CODEC_ALL, 1024, 768));
    // The GDI takes the size of its surface from the desktop settings, so these have to be in
    // place by now.
    ASSERT_TRUE(gdi_init(instance, PIXEL_FORMAT_BGRX32));

    rdp::bitmap_planar::decode_on_demand(context);
    EXPECT_EQ(record.planar_size(), (rdp::DesktopSize{64, 64}));
    // The size grows from a tile to 300x120, then returns to a tile, which shows that a grown
    // decoder still handles small bitmaps.
    for (const auto &[width, height] : {std::pair{64u, 64u}, std::pair{300u, 120u}, std::pair{64u, 64u}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const std::vector<BYTE> data = planar_bitmap(width, height);
        rdpBitmap *bitmap = Bitmap_Alloc(context);
        ASSERT_NE(bitmap, nullptr);
        // With no codec named and 32 bits per pixel, the GDI treats compressed data as planar.
        ASSERT_TRUE(bitmap->Decompress(context, bitmap, data.data(), width, height, 32, UINT32(data.size()),
                                       TRUE, RDP_CODEC_ID_NONE));
        const size_t bytes_per_pixel = FreeRDPGetBytesPerPixel(bitmap->format);
        size_t wrong = 0;
        // The decoder picks the bitmap's pixel format, so the expected colour is converted to that
        // format before comparing.
        const UINT32 expected = FreeRDPConvertColor(FreeRDPReadColor(COLOUR, PIXEL_FORMAT_BGRA32),
                                                    PIXEL_FORMAT_BGRA32, bitmap->format, nullptr);
        // Wrong pixels are counted and checked once; a check for each could report 36000 failures
        // for the 300x120 bitmap.
        for (size_t i = 0; i < size_t(width) * height; ++i)
            wrong += FreeRDPReadColor(bitmap->data + i * bytes_per_pixel, bitmap->format) != expected;
        EXPECT_EQ(wrong, 0u);
        bitmap->Free(context, bitmap);
    }
    // The last bitmap was 64x64, yet the size stays at 300x120: the decoder grows and does not
    // shrink back.
    EXPECT_EQ(record.planar_size(), (rdp::DesktopSize{300, 120}));

    gdi_free(instance);
    // The exchange leaves null in the context, so freeing the context next cannot meet a stale
    // codec pointer.
    freerdp_client_codecs_free(std::exchange(context->codecs, nullptr));
    freerdp_context_free(instance);
    freerdp_free(instance);
}

}  // namespace
