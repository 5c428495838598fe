#include "rdp/bitmap_planar.h"

#include <freerdp/codec/planar.h>
#include <freerdp/codecs.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/graphics.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "rdp/session_record.h"

namespace rdp::bitmap_planar {
namespace {

// What FreeRDP makes the decoder for at connect, before it sizes it to the desktop.
constexpr DesktopSize TILE{64, 64};

// The GDI's own decoding of a bitmap, the same for every session.
std::atomic<pBitmap_Decompress> GDI_DECOMPRESS{nullptr};

// A planar decoder keeps its buffers when reset to a smaller size, so it is made anew.
bool make_planar(rdpCodecs *codecs, DesktopSize &made_for, DesktopSize size) {
    freerdp_bitmap_planar_context_free(std::exchange(codecs->planar, nullptr));
    if (!freerdp_client_codecs_prepare(codecs, FREERDP_CODEC_PLANAR, size.first, size.second)) return false;
    made_for = size;
    return true;
}

bool grow_to(rdpCodecs *codecs, DesktopSize &made_for, UINT32 width, UINT32 height) {
    if (width <= made_for.first && height <= made_for.second) return true;
    return make_planar(codecs, made_for,
                       {std::max(width, made_for.first), std::max(height, made_for.second)});
}

BOOL decompress(rdpContext *context, rdpBitmap *bitmap, const BYTE *data, UINT32 width, UINT32 height,
                UINT32 bpp, UINT32 length, BOOL compressed, UINT32 codec_id) {
    SessionRecord *record = record_of(context);
    // Compressed bitmaps of 32 bits are planar.
    if (record && compressed && bpp == 32 && context->codecs && context->codecs->planar &&
        !grow_to(context->codecs, record->planar_size(), width, height))
        return FALSE;
    const auto gdi_decompress = GDI_DECOMPRESS.load();
    return gdi_decompress &&
           gdi_decompress(context, bitmap, data, width, height, bpp, length, compressed, codec_id);
}

// The session of a pipeline the GDI draws.
SessionRecord *record_of_pipeline(RdpgfxClientContext *gfx) {
    const auto *gdi = gfx ? static_cast<const rdpGdi *>(gfx->custom) : nullptr;
    return gdi ? record_of(gdi->context) : nullptr;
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
    if (record && context->codecs && context->codecs->planar)
        make_planar(context->codecs, record->planar_size(), TILE);
}

void fit_pipeline_to_tiles(RdpgfxClientContext *gfx) {
    SessionRecord *record = record_of_pipeline(gfx);
    if (record && gfx->codecs && gfx->codecs->planar)
        make_planar(gfx->codecs, record->pipeline_planar_size(), TILE);
}

bool fit_pipeline_to(RdpgfxClientContext *gfx, UINT32 right, UINT32 bottom) {
    SessionRecord *record = record_of_pipeline(gfx);
    if (!record || !gfx->codecs || !gfx->codecs->planar) return true;
    return grow_to(gfx->codecs, record->pipeline_planar_size(), right, bottom);
}

}  // namespace rdp::bitmap_planar
