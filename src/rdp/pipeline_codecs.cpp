#include "rdp/pipeline_codecs.h"

#include <freerdp/codecs.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>

#include <atomic>
#include <utility>

#include "rdp/bitmap_planar.h"

namespace rdp::pipeline_codecs {
namespace {

// The GDI's handler, the same for every session.
std::atomic<pcRdpgfxResetGraphics> GDI_RESET_GRAPHICS{nullptr};

UINT reset_graphics(RdpgfxClientContext *gfx, const RDPGFX_RESET_GRAPHICS_PDU *reset) {
    const auto gdi_reset = GDI_RESET_GRAPHICS.load();
    const UINT status = gdi_reset ? gdi_reset(gfx, reset) : CHANNEL_RC_OK;
    const auto *gdi = static_cast<const rdpGdi *>(gfx->custom);
    if (status != CHANNEL_RC_OK || !gdi || !gdi->context) return status;
    release_unused(gdi->context);
    bitmap_planar::fit_to_tiles(gdi->context);
    if (gfx->codecs) h264_context_free(std::exchange(gfx->codecs->h264, nullptr));
    return status;
}

}  // namespace

void release_unused(rdpContext *context) {
    rdpCodecs *own = context ? context->codecs : nullptr;
    if (!own) return;
    progressive_context_free(std::exchange(own->progressive, nullptr));
    clear_context_free(std::exchange(own->clear, nullptr));
    h264_context_free(std::exchange(own->h264, nullptr));
}

void watch(RdpgfxClientContext *gfx) {
    if (!gfx || gfx->ResetGraphics == reset_graphics) return;
    GDI_RESET_GRAPHICS.store(gfx->ResetGraphics);
    gfx->ResetGraphics = reset_graphics;
}

}  // namespace rdp::pipeline_codecs
