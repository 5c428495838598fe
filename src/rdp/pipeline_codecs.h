#pragma once

#include <freerdp/client/rdpgfx.h>

// The decoders FreeRDP makes for a session that the session never uses, or uses only with some
// servers.
//
// FreeRDP keeps two sets of decoders, the GDI's own and the graphics pipeline's. The GDI's set
// decodes bitmap updates and surface bits, never a codec that only the pipeline carries
// (progressive, ClearCodec, H.264); and neither set's H.264 decoder is used, as each surface of the
// pipeline decodes H.264 with one of its own. Both sets size their planar decoders to the whole
// desktop (bitmap_planar.h). The pipeline's set is made whole when the pipeline starts, though a
// server that has H.264 to use may never send a surface in the progressive codec, ClearCodec or
// RemoteFX: their decoders hold 6 MiB, and the progressive and RemoteFX ones a pool of as many
// threads as the computer has processors, each with a descriptor of its own. The session makes
// each of these at the first surface command that needs it.
namespace rdp::pipeline_codecs {

// Lets go of the GDI's decoders of codecs that only the pipeline carries; once connected.
void release_unused(rdpContext *context);

// Once the GDI has set up the pipeline: the pipeline's decoders that a surface command may never
// need go until one does, and its planar decoder is made for tiles. The session's handlers of the
// pipeline's resets and surface commands go in front of the GDI's: after each reset the unused
// decoders are let go and both planar decoders are made anew at tile size; before a surface
// command, the decoder it needs is made, and the planar one grows to its size.
void watch(RdpgfxClientContext *gfx);

}  // namespace rdp::pipeline_codecs
