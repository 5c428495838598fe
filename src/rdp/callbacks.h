#pragma once

#include "rdp/ffi.h"

#include <cstdint>

// The program's callbacks that FreeRDP runs during and after freerdp_connect.
namespace rdp::ffi {

// FreeRDP's configuration directory, below the program's data directory.
inline constexpr const char *FREERDP_CONFIG_DIR = "freerdp";

// PreConnect: the fixed protocol settings, the requested size and quality, the channel slots.
BOOL pre_connect(freerdp *instance);
// LoadChannels: the channel add-ins.
BOOL load_channels(freerdp *instance);
// PostConnect: the software GDI and the paint, resize and pointer hooks.
BOOL post_connect(freerdp *instance);
// PostDisconnect: frees the GDI under the paint lock.
void post_disconnect(freerdp *instance);
// BeginPaint: FreeRDP is about to draw; the paint lock is held until EndPaint.
BOOL begin_paint(rdpContext *context);
// EndPaint: hands the finished frame to the context's frame sink and ends the paint.
BOOL end_paint(rdpContext *context);
// Hands the drawing buffer as it stands to the frame sink, as after a paint.
void present_current_frame(rdpContext *context);
// Asks the server to hold the desktop's pictures back (`shown` false: a tab in the background), or
// to go on and send the whole desktop anew (RDP's Suppress Output); nothing for a server that
// does not take it.
void show_desktop(rdpContext *context, bool shown);

void pointer_set(rdpContext *context, const BYTE *rgba, UINT32 width, UINT32 height, UINT32 hotspot_x,
                 UINT32 hotspot_y);
BOOL pointer_set_null(rdpContext *context);
void app_disp_connected(rdpContext *context, DispClientContext *disp);
void app_gfx_connected(rdpContext *context, RdpgfxClientContext *gfx);

// Colour depth and performance flags for a quality index (0 Poor .. 3 Best; others Medium).
struct QualitySettings {
    uint32_t color_depth;
    uint32_t performance_flags;
    bool desktop_composition;
};
QualitySettings quality_settings(uint32_t quality);

// The smallest and largest frame side and the stride slack the paint path accepts.
inline constexpr uint32_t MAX_FRAME_SIDE = 16384;
inline constexpr uint32_t STRIDE_SLACK = 256;
bool frame_geometry_plausible(uint32_t width, uint32_t height, uint32_t stride);

}  // namespace rdp::ffi
