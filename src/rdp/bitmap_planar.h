#pragma once

#include <freerdp/client/rdpgfx.h>
#include <freerdp/freerdp.h>

#include "rdp/desktop_size.h"

// The planar decoders of a session, the GDI's and the graphics pipeline's, sized to the bitmaps
// they decode.
//
// FreeRDP sizes both to the whole desktop: the GDI's at connect, at every resize and at every reset
// of the graphics pipeline, the pipeline's when the pipeline starts and at every reset (35 MiB
// apiece at 1920x1080). The GDI's decodes only bitmap updates, which servers send as tiles (xrdp and
// the pipeline 64x64 at most), and the pipeline's only the planar surface commands, which servers
// that have H.264 to use send seldom if at all. The session makes each anew at tile size after
// FreeRDP has sized it and lets it grow as the bitmaps that arrive need.
namespace rdp::bitmap_planar {

// Once the GDI is set up: bitmaps are decoded through a planar decoder that grows as they need.
void decode_on_demand(rdpContext *context);

// Once FreeRDP has sized the GDI's decoder to the desktop: it is made anew at tile size.
void fit_to_tiles(rdpContext *context);

// Once FreeRDP has sized the pipeline's decoder to the desktop: it is made anew at tile size.
void fit_pipeline_to_tiles(RdpgfxClientContext *gfx);

// Before the pipeline decodes a planar surface command that reaches `right` and `bottom` on its
// surface: its decoder grows to them. False when it cannot.
bool fit_pipeline_to(RdpgfxClientContext *gfx, UINT32 right, UINT32 bottom);

}  // namespace rdp::bitmap_planar
