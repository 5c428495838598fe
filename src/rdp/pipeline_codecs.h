#pragma once

#include <freerdp/client/rdpgfx.h>

// The decoders FreeRDP makes for a session and the session never uses.
//
// FreeRDP keeps two sets of decoders, the GDI's own and the graphics pipeline's. The GDI's set
// decodes bitmap updates and surface bits, never a codec that only the pipeline carries
// (progressive, ClearCodec, H.264); and neither set's H.264 decoder is used, as each surface of the
// pipeline decodes H.264 with one of its own. At every reset of the pipeline FreeRDP also sizes the
// GDI's planar decoder to the whole desktop (bitmap_planar.h).
namespace rdp::pipeline_codecs {

// Lets go of the GDI's decoders of codecs that only the pipeline carries; once connected.
void release_unused(rdpContext *context);

// Puts the session's handler of the pipeline's resets in front of the GDI's, which the pipeline
// must have set up already: after each reset the unused decoders are let go and the GDI's planar
// decoder is made anew at tile size.
void watch(RdpgfxClientContext *gfx);

}  // namespace rdp::pipeline_codecs
