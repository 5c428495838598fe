#pragma once

#include <winpr/wtsapi.h>

namespace rdp::ffi {

// The only drive device entry the add-in provider hands FreeRDP, whatever it asks with: it
// enters `real` (the drive device module's own entry; when none was found it adds no drive) and
// makes every drive that its session did not add read-write refuse every change.
PVIRTUALCHANNELENTRY drive_entry_guard(PVIRTUALCHANNELENTRY real);

// Whether FreeRDP, asked for the drive device the way it asks (by name and entry type, with or
// without the device flag), gets the guard with a drive device behind it. Without it a drive
// cannot be offered read-only.
bool drive_guard_in_place();

}  // namespace rdp::ffi
