#pragma once

#include <freerdp/freerdp.h>

// The GDI's planar decoder, sized to the bitmaps it decodes.
//
// FreeRDP sizes the GDI's planar decoder to the whole desktop at connect, at every resize and at
// every reset of the graphics pipeline (35 MiB at 1920x1080), though it decodes only bitmap
// updates, which servers send as tiles (xrdp and the pipeline 64x64 at most). The session makes it
// anew at tile size after each of these and lets it grow when a larger bitmap arrives.
namespace rdp::bitmap_planar {

// Once the GDI is set up: bitmaps are decoded through a planar decoder that grows as they need.
void decode_on_demand(rdpContext *context);

// Once FreeRDP has sized the decoder to the desktop: it is made anew at tile size.
void fit_to_tiles(rdpContext *context);

}  // namespace rdp::bitmap_planar
