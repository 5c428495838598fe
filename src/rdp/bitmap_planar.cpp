#include "rdp/bitmap_planar.h"

#include <freerdp/codec/planar.h>
#include <freerdp/codecs.h>
#include <freerdp/graphics.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "rdp/session_record.h"

namespace rdp::bitmap_planar {
namespace {

// What FreeRDP makes the decoder for at connect, before it sizes it to the desktop.
constexpr UINT32 TILE_SIDE = 64;

// The GDI's own decoding of a bitmap, the same for every session.
std::atomic<pBitmap_Decompress> GDI_DECOMPRESS{nullptr};

// A planar decoder keeps its buffers when reset to a smaller size, so it is made anew.
bool make_planar(rdpCodecs *codecs, DesktopSize size) {
    freerdp_bitmap_planar_context_free(std::exchange(codecs->planar, nullptr));
    return freerdp_client_codecs_prepare(codecs, FREERDP_CODEC_PLANAR, size.first, size.second);
}

BOOL decompress(rdpContext *context, rdpBitmap *bitmap, const BYTE *data, UINT32 width, UINT32 height,
                UINT32 bpp, UINT32 length, BOOL compressed, UINT32 codec_id) {
    SessionRecord *record = record_of(context);
    // Compressed bitmaps of 32 bits are planar.
    if (record && compressed && bpp == 32 && context->codecs && context->codecs->planar) {
        DesktopSize &made_for = record->planar_size();
        if (width > made_for.first || height > made_for.second) {
            const DesktopSize larger{std::max(width, made_for.first), std::max(height, made_for.second)};
            if (!make_planar(context->codecs, larger)) return FALSE;
            made_for = larger;
        }
    }
    const auto gdi_decompress = GDI_DECOMPRESS.load();
    return gdi_decompress &&
           gdi_decompress(context, bitmap, data, width, height, bpp, length, compressed, codec_id);
}

}  // namespace

void decode_on_demand(rdpContext *context) {
    if (!context || !context->graphics || !context->graphics->Bitmap_Prototype) return;
    rdpBitmap *prototype = context->graphics->Bitmap_Prototype;
    if (prototype->Decompress == decompress) return;
    GDI_DECOMPRESS.store(prototype->Decompress);
    prototype->Decompress = decompress;
    fit_to_tiles(context);
}

void fit_to_tiles(rdpContext *context) {
    SessionRecord *record = record_of(context);
    if (!record || !context->codecs || !context->codecs->planar) return;
    const DesktopSize tile{TILE_SIDE, TILE_SIDE};
    if (make_planar(context->codecs, tile)) record->planar_size() = tile;
}

}  // namespace rdp::bitmap_planar
