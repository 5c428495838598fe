#pragma once

#include <winpr/wtsapi.h>

namespace rdp::ffi {

// Wraps FreeRDP's drive device entry so that drives added read-only refuse every change.
PVIRTUALCHANNELENTRY wrap_drive_entry(PVIRTUALCHANNELENTRY real);

}  // namespace rdp::ffi
