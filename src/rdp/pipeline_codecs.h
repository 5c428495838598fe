#pragma once

#include <freerdp/client/rdpgfx.h>

// The decoders of a session whose pictures come through the graphics pipeline.
//
// FreeRDP keeps two sets of decoders, the GDI's own and the pipeline's, and at every reset of the
// pipeline sizes the planar decoder of each to the whole desktop (35 MiB apiece at 1920x1080).
// Over the pipeline the GDI's set decodes nothing but bitmap updates, tiles of 64x64 at most, and
// neither set's H.264 decoder is used: each surface decodes H.264 with one of its own. So after
// each reset the GDI's progressive, ClearCodec and H.264 decoders and the pipeline's H.264 decoder
// are let go, and the GDI's planar decoder is made anew at the tile size FreeRDP gives it at
// connect.
namespace rdp::pipeline_codecs {

// Puts the session's handler of the pipeline's resets in front of the GDI's, which the pipeline
// must have set up already.
void watch(RdpgfxClientContext *gfx);

}  // namespace rdp::pipeline_codecs
