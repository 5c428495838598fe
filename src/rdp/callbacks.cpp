#include "rdp/callbacks.h"

#include "common/log.h"
#include "common/paths.h"
#include "rdp/bitmap_planar.h"
#include "rdp/clipboard.h"
#include "rdp/perf.h"
#include "rdp/session_record.h"

#include <freerdp/gdi/gdi.h>
#include <freerdp/settings.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace rdp::ffi {
namespace {

std::shared_ptr<spdlog::logger> log() { return common::log::get("rdp::callbacks"); }

bool env_set(const char *name) { return std::getenv(name) != nullptr; }

// FreeRDP 3.10 names neither of these setting values: the lowest offscreen-cache level, and
// how many unacknowledged frames the server may send ahead.
constexpr UINT32 OFFSCREEN_SUPPORT_LEVEL = 1;
constexpr UINT32 FRAMES_AHEAD = 2;

bool can_decode_h264() {
    static const bool CAN_DECODE_H264 = [] {
        bool available = ffi_can_decode_gfx_h264();
        if (available)
            log()->debug("rdpgfx: H.264 decoder available (AVC420 enabled)");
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
            return {16,
                    PERF_DISABLE_WALLPAPER | PERF_DISABLE_FULLWINDOWDRAG | PERF_DISABLE_MENUANIMATIONS |
                        PERF_DISABLE_THEMING | PERF_DISABLE_CURSOR_SHADOW,
                    false};
        case 2:
            return {32, PERF_DISABLE_WALLPAPER | PERF_DISABLE_MENUANIMATIONS | PERF_ENABLE_FONT_SMOOTHING,
                    false};
        case 3:
            return {32, PERF_ENABLE_FONT_SMOOTHING | PERF_ENABLE_DESKTOP_COMPOSITION, true};
        default:
            return {32,
                    PERF_DISABLE_WALLPAPER | PERF_DISABLE_FULLWINDOWDRAG | PERF_DISABLE_MENUANIMATIONS |
                        PERF_DISABLE_THEMING,
                    false};
    }
}

bool frame_geometry_plausible(uint32_t width, uint32_t height, uint32_t stride) {
    if (width < 1 || width > MAX_FRAME_SIDE || height < 1 || height > MAX_FRAME_SIDE) return false;
    uint64_t packed = uint64_t(width) * 4;
    return stride >= packed && stride <= packed + STRIDE_SLACK;
}

BOOL pre_connect(freerdp *instance) {
    rdpSettings *settings = instance && instance->context ? instance->context->settings : nullptr;
    if (!settings) return TRUE;
    const SessionRecord *record = record_of(instance);
    const RequestedView requested = record ? record->requested_view() : RequestedView{};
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
    // H.264 as AVC420 only. Measured at 1920x1080 against FreeRDP's shadow server with FreeRDP's
    // software decoders, AVC420 shows the most frames at the least CPU per frame (about 50 ms,
    // against 80 for the progressive codec and 140 for AVC444) and the least while the picture is
    // still; AVC444 also drops updates whose height is not a multiple of 16.
    set_bools(settings, {FreeRDP_GfxH264}, h264);
    set_bools(settings, {FreeRDP_GfxAVC444, FreeRDP_GfxAVC444v2}, false);
    set_bools(settings,
              {FreeRDP_NSCodec, FreeRDP_SurfaceCommandsEnabled, FreeRDP_FastPathOutput,
               FreeRDP_FrameMarkerCommandEnabled, FreeRDP_BitmapCacheEnabled},
              true);
    // RemoteFX outside the graphics pipeline is not offered, as FreeRDP's own client does not: xrdp
    // 0.9.24, the server that would use it, then takes a second longer over every reactivation
    // (each change of the desktop's size), with FreeRDP's client as with this one, and it ended the
    // session ("Can't attach to shared memory") when the layouts of a resize followed each other as
    // FreeRDP's client paces them.
    set_bools(settings, {FreeRDP_RemoteFxCodec}, false);
    freerdp_settings_set_uint32(settings, FreeRDP_OffscreenSupportLevel, OFFSCREEN_SUPPORT_LEVEL);
    freerdp_settings_set_uint32(settings, FreeRDP_FrameAcknowledge, FRAMES_AHEAD);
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
    freerdp_settings_set_bool(settings, FreeRDP_DisableWallpaper, (flags & PERF_DISABLE_WALLPAPER) != 0);
    freerdp_settings_set_bool(settings, FreeRDP_DisableFullWindowDrag,
                              (flags & PERF_DISABLE_FULLWINDOWDRAG) != 0);
    freerdp_settings_set_bool(settings, FreeRDP_DisableMenuAnims, (flags & PERF_DISABLE_MENUANIMATIONS) != 0);
    freerdp_settings_set_bool(settings, FreeRDP_DisableThemes, (flags & PERF_DISABLE_THEMING) != 0);
    freerdp_settings_set_bool(settings, FreeRDP_DisableCursorShadow,
                              (flags & PERF_DISABLE_CURSOR_SHADOW) != 0);
    freerdp_settings_set_bool(settings, FreeRDP_AllowFontSmoothing,
                              (flags & PERF_ENABLE_FONT_SMOOTHING) != 0);
    freerdp_settings_set_bool(settings, FreeRDP_AllowDesktopComposition, quality.desktop_composition);
    // Certificates are always checked; the security layers were fixed by set_credentials.
    freerdp_settings_set_bool(settings, FreeRDP_IgnoreCertificate, FALSE);
    freerdp_settings_set_bool(settings, FreeRDP_AutoAcceptCertificate, FALSE);
    // The certificate callbacks are given the certificates the server sent, so that the pin store
    // can tell a renewal by the pinned certificate's signer from a stranger's copy of its names.
    freerdp_settings_set_bool(settings, FreeRDP_CertificateCallbackPreferPEM, TRUE);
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
    rdpContext *context = instance->context;
    if (display_control) {
        ffi_set_disp_connected_cb(app_disp_connected);
        ffi_subscribe_reactivations(context);
    }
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
    int loaded = ffi_load_bundled_channels(instance ? instance->context : nullptr);
    log()->debug("load_channels: {} bundled channel(s) loaded into fresh rdpChannels", loaded);
    return TRUE;
}

BOOL post_connect(freerdp *instance) {
    SessionRecord *record = record_of(instance);
    if (!record) return FALSE;
    rdpContext *context = instance->context;
    const uint32_t width = freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopWidth);
    const uint32_t height = freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopHeight);
    const uint32_t stride = width * DRAWING_BYTES_PER_PIXEL;
    {
        std::lock_guard lock(record->paint_lock());
        record->replace_drawing_buffer(SessionRecord::new_drawing_buffer(size_t(stride) * height), width,
                                       height);
        if (!gdi_init_ex(instance, DRAWING_FORMAT, stride, record->drawing_buffer(), nullptr)) {
            record->replace_drawing_buffer(nullptr);
            return FALSE;
        }
    }
    bitmap_planar::decode_on_demand(context);
    ffi_set_paint_cbs(context, begin_paint, end_paint);
    ffi_register_desktop_resize(context);
    if (!env_set("QUINTARIS_DISABLE_LOCAL_POINTER")) ffi_register_pointer(context);
    return TRUE;
}

void post_disconnect(freerdp *instance) {
    if (!instance || !instance->context || !instance->context->gdi) return;
    SessionRecord *record = record_of(instance);
    if (!record) return gdi_free(instance);
    std::lock_guard lock(record->paint_lock());
    gdi_free(instance);
    record->replace_drawing_buffer(nullptr);
}

namespace {

uint32_t side(INT32 pixels) { return pixels > 0 ? uint32_t(pixels) : 0; }

// The painted rectangles as the frame's rectangles, clipped to it; empty ones are left out.
void collect_damage(const GDI_WND &window, uint32_t width, uint32_t height, std::vector<FrameRect> &damage) {
    damage.clear();
    if (!window.invalid || window.invalid->null || !window.cinvalid) return;
    for (INT32 i = 0; i < window.ninvalid; ++i) {
        const GDI_RGN &region = window.cinvalid[i];
        const int64_t left = std::max<int64_t>(region.x, 0), top = std::max<int64_t>(region.y, 0);
        const int64_t right = std::min<int64_t>(int64_t(region.x) + region.w, width);
        const int64_t bottom = std::min<int64_t>(int64_t(region.y) + region.h, height);
        if (right > left && bottom > top)
            damage.push_back({uint32_t(left), uint32_t(top), uint32_t(right - left), uint32_t(bottom - top)});
    }
}

// Calls the frame sink with the drawing buffer and the rectangles painted; the caller holds the
// paint lock.
void hand_over_frame(const SessionRecord &record, const rdpGdi &gdi, std::span<const FrameRect> damage) {
    const uint32_t width = side(gdi.width), height = side(gdi.height), stride = gdi.stride;
    const BYTE *buffer = gdi.primary_buffer;
    bool size_ok = width >= 1 && width <= MAX_FRAME_SIDE && height >= 1 && height <= MAX_FRAME_SIDE;
    if (!buffer || !size_ok || damage.empty()) return;
    if (!frame_geometry_plausible(width, height, stride)) {
        log()->warn("end_paint: implausible stride {} for width {} — frame skipped", stride, width);
        return;
    }
    uint64_t started = perf::now_ns();
    // FreeRDP draws into the session's own buffer, which the window may then show where it is.
    const FrameUpdate own = record.drawing();
    record.deliver_frame({width, height, stride, std::span<const uint8_t>(buffer, size_t(stride) * height),
                          damage, own.bytes.data() == buffer ? own.buffer : nullptr});
    perf::record_frame(perf::now_ns() - started);
}

GDI_WND *primary_window(const rdpGdi &gdi) {
    return gdi.primary && gdi.primary->hdc ? gdi.primary->hdc->hwnd : nullptr;
}

// Records the painted size and hands over what the paint changed; the caller holds the paint lock.
void hand_over_paint(SessionRecord &record, const rdpGdi &gdi) {
    GDI_WND *window = primary_window(gdi);
    if (!window) return;
    const uint32_t width = side(gdi.width), height = side(gdi.height);
    if (auto previous = record.record_painted_size(width, height))
        log()->debug("Server desktop size now {}x{} (was {}x{}) (tab {})", width, height, previous->first,
                     previous->second, record.tab());
    std::vector<FrameRect> &damage = record.paint_damage();
    collect_damage(*window, width, height, damage);
    if (!damage.empty()) record.layouts().server_painted();
    hand_over_frame(record, gdi, damage);
    // The next paint reports only what it paints itself.
    if (window->invalid) window->invalid->null = TRUE;
    window->ninvalid = 0;
}

}  // namespace

BOOL begin_paint(rdpContext *context) {
    if (SessionRecord *record = record_of(context)) record->begin_paint();
    return TRUE;
}

BOOL end_paint(rdpContext *context) {
    SessionRecord *record = record_of(context);
    if (!record) return TRUE;
    if (context->gdi) {
        std::lock_guard lock(record->paint_lock());
        hand_over_paint(*record, *context->gdi);
    }
    record->end_paint();
    return TRUE;
}

void present_current_frame(rdpContext *context) {
    SessionRecord *record = record_of(context);
    if (!record) return;
    std::lock_guard lock(record->paint_lock());
    if (!context->gdi) return;
    const rdpGdi &gdi = *context->gdi;
    const FrameRect whole{0, 0, side(gdi.width), side(gdi.height)};
    hand_over_frame(*record, gdi, std::span(&whole, 1));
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
    if (const SessionRecord *record = record_of(context)) record->deliver_pointer(shape);
}

BOOL pointer_set_null(rdpContext *context) {
    if (const SessionRecord *record = record_of(context)) record->deliver_pointer(std::nullopt);
    return TRUE;
}

void app_disp_connected(rdpContext *context, DispClientContext *disp) {
    if (!context || !disp) return;
    SessionRecord *record = record_of(context);
    if (!record) {
        log()->warn(
            "disp: channel connected before tab mapping existed for instance {}; pending adaptive resize "
            "cannot be applied yet",
            static_cast<void *>(context->instance));
        return;
    }
    record->layouts().channel_connected();
    record->set_disp(disp);
    const DesktopSize wanted = record->layouts().wanted();
    log()->debug("disp: channel connected (tab {}), the view wants {}x{}", record->tab(), wanted.first,
                 wanted.second);
    // The session's thread sends what is due.
    record->wake().wake();
}

void app_gfx_connected(rdpContext *context, RdpgfxClientContext *gfx) {
    if (!context || !gfx) return;
    if (const SessionRecord *record = record_of(context))
        log()->debug("rdpgfx: graphics pipeline connected and wired to GDI (tab {})", record->tab());
}

}  // namespace rdp::ffi
