#include "rdp/callbacks.h"

#include "common/log.h"
#include "common/paths.h"
#include "rdp/clipboard.h"
#include "rdp/perf.h"
#include "rdp/registries.h"

#include <freerdp/gdi/gdi.h>
#include <freerdp/settings.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace rdp::ffi {
namespace {

std::shared_ptr<spdlog::logger> log() { return common::log::get("rdp::callbacks"); }

bool env_set(const char *name) { return std::getenv(name) != nullptr; }

bool can_decode_h264() {
    static const bool CAN_DECODE_H264 = [] {
        bool available = ffi_can_decode_gfx_h264();
        if (available)
            log()->debug("rdpgfx: H.264 decoder available (AVC420/AVC444 enabled)");
        else
            log()->debug(
                "rdpgfx: H.264 decoder unavailable in libfreerdp3/host; using RFX Progressive/ClearCodec "
                "(AVC "
                "disabled)");
        return available;
    }();
    return CAN_DECODE_H264;
}

void set_bools(rdpSettings *settings, std::initializer_list<FreeRDP_Settings_Keys_Bool> keys, bool value) {
    for (auto key : keys) freerdp_settings_set_bool(settings, key, value);
}

}  // namespace

QualitySettings quality_settings(uint32_t quality) {
    switch (quality) {
        case 0:
            return {16, 0x2F, false};
        case 2:
            return {32, 0x85, false};
        case 3:
            return {32, 0x180, true};
        default:
            return {32, 0x0F, false};
    }
}

bool frame_geometry_plausible(uint32_t width, uint32_t height, uint32_t stride) {
    if (width < 1 || width > MAX_FRAME_SIDE || height < 1 || height > MAX_FRAME_SIDE) return false;
    uint64_t packed = uint64_t(width) * 4;
    return stride >= packed && stride <= packed + STRIDE_SLACK;
}

BOOL pre_connect(freerdp *instance) {
    rdpSettings *settings = ffi_get_settings(instance);
    if (!settings) return TRUE;
    const auto tab = get_tab_id_for_instance(instance);
    const RequestedView requested = tab ? get_requested_view(*tab) : RequestedView{};
    uint32_t width = std::max<uint32_t>(requested.width, 640);
    uint32_t height = std::max<uint32_t>(requested.height, 480);
    bool h264 = can_decode_h264();

    freerdp_settings_set_bool(settings, FreeRDP_SoftwareGdi, TRUE);
    freerdp_settings_set_uint32(settings, FreeRDP_DesktopWidth, width);
    freerdp_settings_set_uint32(settings, FreeRDP_DesktopHeight, height);
    set_bools(settings,
              {FreeRDP_SupportGraphicsPipeline, FreeRDP_SupportDynamicChannels, FreeRDP_GfxProgressive,
               FreeRDP_GfxProgressiveV2, FreeRDP_GfxSmallCache},
              true);
    set_bools(settings, {FreeRDP_GfxH264, FreeRDP_GfxAVC444, FreeRDP_GfxAVC444v2}, h264);
    set_bools(settings,
              {FreeRDP_RemoteFxCodec, FreeRDP_NSCodec, FreeRDP_SurfaceCommandsEnabled, FreeRDP_FastPathOutput,
               FreeRDP_FrameMarkerCommandEnabled, FreeRDP_BitmapCacheEnabled},
              true);
    freerdp_settings_set_uint32(settings, FreeRDP_OffscreenSupportLevel, 1);
    freerdp_settings_set_uint32(settings, FreeRDP_FrameAcknowledge, 2);
    // Heartbeats stay as FreeRDP has them: without them no message channel is joined, and servers
    // that use one anyway (FreeRDP's own) then fail the capability exchange.
    set_bools(settings, {FreeRDP_NetworkAutoDetect, FreeRDP_SupportMultitransport}, false);
    bool devices = freerdp_settings_get_bool(settings, FreeRDP_AudioPlayback) ||
                   freerdp_settings_get_bool(settings, FreeRDP_AudioCapture) ||
                   freerdp_settings_get_uint32(settings, FreeRDP_DeviceCount) != 0;
    freerdp_settings_set_bool(settings, FreeRDP_DeviceRedirection, devices);
    freerdp_settings_set_uint32(settings, FreeRDP_ConnectionType, CONNECTION_TYPE_LAN);

    QualitySettings quality = quality_settings(requested.quality);
    uint32_t flags = quality.performance_flags;
    freerdp_settings_set_uint32(settings, FreeRDP_ColorDepth, quality.color_depth);
    freerdp_settings_set_uint32(settings, FreeRDP_PerformanceFlags, flags);
    freerdp_settings_set_bool(settings, FreeRDP_DisableWallpaper, (flags & 0x01) != 0);
    freerdp_settings_set_bool(settings, FreeRDP_DisableFullWindowDrag, (flags & 0x02) != 0);
    freerdp_settings_set_bool(settings, FreeRDP_DisableMenuAnims, (flags & 0x04) != 0);
    freerdp_settings_set_bool(settings, FreeRDP_DisableThemes, (flags & 0x08) != 0);
    freerdp_settings_set_bool(settings, FreeRDP_DisableCursorShadow, (flags & 0x20) != 0);
    freerdp_settings_set_bool(settings, FreeRDP_AllowFontSmoothing, (flags & 0x80) != 0);
    freerdp_settings_set_bool(settings, FreeRDP_AllowDesktopComposition, quality.desktop_composition);
    // Certificates are always checked; the security layers were fixed by set_credentials.
    freerdp_settings_set_bool(settings, FreeRDP_IgnoreCertificate, FALSE);
    freerdp_settings_set_bool(settings, FreeRDP_AutoAcceptCertificate, FALSE);
    // FreeRDP's own certificate store lives under its configuration directory and would accept a
    // certificate it knows without asking the pin store; this program's directory keeps it empty.
    if (auto data_dir = common::paths::data_dir())
        freerdp_settings_set_string(settings, FreeRDP_ConfigPath, (*data_dir / FREERDP_CONFIG_DIR).c_str());
    bool clipboard = freerdp_settings_get_bool(settings, FreeRDP_RedirectClipboard);
    bool display_control = freerdp_settings_get_bool(settings, FreeRDP_SupportDisplayControl);
    log()->debug("pre_connect: dynamic-resize(SupportDisplayControl)={}, clipboard={}, initial desktop {}x{}",
                 display_control, clipboard, width, height);

    if (clipboard) {
        ffi_set_cliprdr_connected_cb(clipboard::app_cliprdr_connected);
        ffi_set_cliprdr_disconnected_cb(clipboard::app_cliprdr_disconnected);
    }
    if (display_control) ffi_set_disp_connected_cb(app_disp_connected);
    rdpContext *context = ffi_get_context(instance);
    if (!env_set("QUINTARIS_DISABLE_RDPGFX")) {
        ffi_set_gfx_connected_cb(app_gfx_connected);
        freerdp_settings_set_bool(settings, FreeRDP_SynchronousDynamicChannels, TRUE);
        ffi_subscribe_channel_connected(context);
        ffi_subscribe_channel_disconnected(context);
    } else {
        if (clipboard || display_control) ffi_subscribe_channel_connected(context);
        if (clipboard) ffi_subscribe_channel_disconnected(context);
    }
    if (!env_set("QUINTARIS_DISABLE_LOCAL_POINTER")) {
        ffi_set_pointer_set_cb(pointer_set);
        ffi_set_pointer_null_cb(pointer_set_null);
        ffi_set_pointer_default_cb(pointer_set_null);
    }
    ffi_set_load_channels_cb(instance, load_channels);
    return TRUE;
}

BOOL load_channels(freerdp *instance) {
    int loaded = ffi_load_bundled_channels(ffi_get_context(instance));
    log()->debug("load_channels: {} bundled channel(s) loaded into fresh rdpChannels", loaded);
    return TRUE;
}

BOOL post_connect(freerdp *instance) {
    if (!gdi_init(instance, ffi_get_gdi_pixel_format())) return FALSE;
    rdpContext *context = ffi_get_context(instance);
    ffi_set_endpaint_cb(context, end_paint);
    ffi_register_desktop_resize(context);
    if (!env_set("QUINTARIS_DISABLE_LOCAL_POINTER")) ffi_register_pointer(context);
    return TRUE;
}

void post_disconnect(freerdp *instance) {
    if (!instance || !instance->context || !instance->context->gdi) return;
    ffi_gdi_paint_lock();
    gdi_free(instance);
    ffi_gdi_paint_unlock();
}

namespace {

// Calls the frame sink with the drawing buffer; the caller holds the paint lock.
void hand_over_frame(rdpContext *context, rdpGdi *gdi) {
    uint32_t width = ffi_get_gdi_width(gdi);
    uint32_t height = ffi_get_gdi_height(gdi);
    uint32_t stride = ffi_get_gdi_stride(gdi);
    const BYTE *buffer = ffi_get_gdi_primary_buffer(gdi);
    bool size_ok = width >= 1 && width <= MAX_FRAME_SIDE && height >= 1 && height <= MAX_FRAME_SIDE;
    if (!buffer || !size_ok) return;
    if (!frame_geometry_plausible(width, height, stride)) {
        log()->warn("end_paint: implausible stride {} for width {} — frame skipped", stride, width);
        return;
    }
    uint64_t started = perf::now_ns();
    call_frame_sink(context, width, height, std::span<const uint8_t>(buffer, size_t(stride) * height));
    perf::record_frame(perf::now_ns() - started);
}

}  // namespace

BOOL end_paint(rdpContext *context) {
    rdpGdi *gdi = ffi_get_gdi(context);
    if (!gdi) return TRUE;
    ffi_gdi_paint_lock();
    if (auto tab = get_tab_id_for_instance(ffi_context_get_instance(context))) {
        const uint32_t width = ffi_get_gdi_width(gdi), height = ffi_get_gdi_height(gdi);
        if (auto previous = record_painted_size(*tab, width, height)) {
            std::string was =
                *previous ? fmt::format("{}x{}", (*previous)->first, (*previous)->second) : "none";
            log()->debug("Server desktop size now {}x{} (was {}) (tab {})", width, height, was, *tab);
        }
    }
    hand_over_frame(context, gdi);
    ffi_gdi_paint_unlock();
    return TRUE;
}

void present_current_frame(rdpContext *context) {
    ffi_gdi_paint_lock();
    if (rdpGdi *gdi = ffi_get_gdi(context)) hand_over_frame(context, gdi);
    ffi_gdi_paint_unlock();
}

void pointer_set(rdpContext *context, const BYTE *rgba, UINT32 width, UINT32 height, UINT32 hotspot_x,
                 UINT32 hotspot_y) {
    if (!context || !rgba) return;
    if (width < 1 || width > MAX_POINTER_SIDE || height < 1 || height > MAX_POINTER_SIDE) {
        log()->warn("pointer_set: rejecting implausible cursor dims {}x{}", width, height);
        return;
    }
    PointerShape shape;
    shape.rgba.assign(rgba, rgba + size_t(width) * height * 4);
    shape.width = width;
    shape.height = height;
    shape.hotspot_x = hotspot_x;
    shape.hotspot_y = hotspot_y;
    call_pointer_sink(context, shape);
}

BOOL pointer_set_null(rdpContext *context) {
    if (context) call_pointer_sink(context, std::nullopt);
    return TRUE;
}

void app_disp_connected(rdpContext *context, DispClientContext *disp) {
    if (!context || !disp) return;
    freerdp *instance = ffi_context_get_instance(context);
    auto tab = get_tab_id_for_instance(instance);
    if (!tab) {
        log()->warn(
            "disp: channel connected before tab mapping existed for instance {}; pending adaptive resize "
            "cannot "
            "be applied yet",
            static_cast<void *>(instance));
        return;
    }
    register_disp_context(*tab, disp);
    if (auto desired = get_desired_size(*tab)) {
        UINT status = ffi_disp_send_monitor_layout(disp, desired->first, desired->second);
        log()->debug("disp: channel connected (tab {}), applied pending size {}x{} (send status={})", *tab,
                     desired->first, desired->second, status);
    } else {
        log()->debug("disp: channel connected (tab {}), no pending size yet", *tab);
    }
}

void app_gfx_connected(rdpContext *context, RdpgfxClientContext *gfx) {
    if (!context || !gfx) return;
    if (auto tab = get_tab_id_for_instance(ffi_context_get_instance(context)))
        log()->debug("rdpgfx: graphics pipeline connected and wired to GDI (tab {})", *tab);
}

}  // namespace rdp::ffi
