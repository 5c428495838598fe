#include "rdp/pipeline_codecs.h"

#include <freerdp/codecs.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/gdi/gfx.h>

#include <atomic>
#include <utility>

#include "common/log.h"
#include "rdp/bitmap_planar.h"

namespace rdp::pipeline_codecs {
namespace {

// The GDI's handlers, the same for every session.
std::atomic<pcRdpgfxResetGraphics> GDI_RESET_GRAPHICS{nullptr};
std::atomic<pcRdpgfxSurfaceCommand> GDI_SURFACE_COMMAND{nullptr};

// Lets go of the decoders of codecs that only the pipeline carries.
void let_go_of_pipeline_decoders(rdpCodecs *codecs) {
    progressive_context_free(std::exchange(codecs->progressive, nullptr));
    clear_context_free(std::exchange(codecs->clear, nullptr));
    h264_context_free(std::exchange(codecs->h264, nullptr));
}

const rdpGdi *gdi_of(const RdpgfxClientContext *gfx) { return static_cast<const rdpGdi *>(gfx->custom); }

// Makes the pipeline's decoder of `codec` (one of FREERDP_CODEC_*) when it has none.
bool make_when_missing(RdpgfxClientContext *gfx, UINT32 codec, bool missing, const char *name) {
    const rdpGdi *gdi = gdi_of(gfx);
    if (!missing || !gdi) return true;
    common::log::get("rdp::codecs")->debug("rdpgfx: the first surface command in {} makes its decoder", name);
    return freerdp_client_codecs_prepare(gfx->codecs, codec, UINT32(gdi->width), UINT32(gdi->height));
}

// FreeRDP converts a planar bitmap for a surface of another pixel layout in the decoder's own
// buffers, at the bitmap's place on the surface: the decoder grows to the command's right and
// bottom edges. A command that does not lie within its surface is the GDI's to refuse.
bool fit_planar_to(RdpgfxClientContext *gfx, const RDPGFX_SURFACE_COMMAND &command) {
    const auto *surface =
        gfx->GetSurfaceData
            ? static_cast<const gdiGfxSurface *>(gfx->GetSurfaceData(gfx, UINT16(command.surfaceId)))
            : nullptr;
    const UINT64 right = UINT64(command.left) + command.width, bottom = UINT64(command.top) + command.height;
    if (!surface || right > surface->width || bottom > surface->height) return true;
    return bitmap_planar::fit_pipeline_to(gfx, UINT32(right), UINT32(bottom));
}

// Makes the decoder a surface command needs, at the desktop's size; a planar one grows to the command.
bool ready_for(RdpgfxClientContext *gfx, const RDPGFX_SURFACE_COMMAND &command) {
    rdpCodecs *codecs = gfx->codecs;
    if (!codecs) return true;
    switch (command.codecId) {
        case RDPGFX_CODECID_CAVIDEO:
            return make_when_missing(gfx, FREERDP_CODEC_REMOTEFX, !codecs->rfx, "RemoteFX");
        case RDPGFX_CODECID_CLEARCODEC:
            return make_when_missing(gfx, FREERDP_CODEC_CLEARCODEC, !codecs->clear, "ClearCodec");
        case RDPGFX_CODECID_CAPROGRESSIVE:
            return make_when_missing(gfx, FREERDP_CODEC_PROGRESSIVE, !codecs->progressive,
                                     "the progressive codec");
        case RDPGFX_CODECID_PLANAR:
            return fit_planar_to(gfx, command);
        default:
            return true;
    }
}

UINT reset_graphics(RdpgfxClientContext *gfx, const RDPGFX_RESET_GRAPHICS_PDU *reset) {
    const auto gdi_reset = GDI_RESET_GRAPHICS.load();
    const UINT status = gdi_reset ? gdi_reset(gfx, reset) : CHANNEL_RC_OK;
    const rdpGdi *gdi = gdi_of(gfx);
    if (status != CHANNEL_RC_OK || !gdi || !gdi->context) return status;
    release_unused(gdi->context);
    bitmap_planar::fit_to_tiles(gdi->context);
    bitmap_planar::fit_pipeline_to_tiles(gfx);
    if (gfx->codecs) h264_context_free(std::exchange(gfx->codecs->h264, nullptr));
    return status;
}

UINT surface_command(RdpgfxClientContext *gfx, const RDPGFX_SURFACE_COMMAND *command) {
    if (command && !ready_for(gfx, *command)) return ERROR_NOT_ENOUGH_MEMORY;
    const auto gdi_command = GDI_SURFACE_COMMAND.load();
    return gdi_command ? gdi_command(gfx, command) : CHANNEL_RC_OK;
}

}  // namespace

void release_unused(rdpContext *context) {
    if (context && context->codecs) let_go_of_pipeline_decoders(context->codecs);
}

void watch(RdpgfxClientContext *gfx) {
    if (!gfx || gfx->ResetGraphics == reset_graphics) return;
    if (gfx->codecs) {
        let_go_of_pipeline_decoders(gfx->codecs);
        rfx_context_free(std::exchange(gfx->codecs->rfx, nullptr));
    }
    bitmap_planar::fit_pipeline_to_tiles(gfx);
    GDI_RESET_GRAPHICS.store(gfx->ResetGraphics);
    gfx->ResetGraphics = reset_graphics;
    GDI_SURFACE_COMMAND.store(gfx->SurfaceCommand);
    gfx->SurfaceCommand = surface_command;
}

}  // namespace rdp::pipeline_codecs
