#pragma once

#include <winpr/wtsapi.h>

namespace rdp::ffi {

// The only drive device entry the add-in provider hands FreeRDP, whatever it asks with: it
// serves each shared folder that its session added (read-only or read-write, as added) through
// the program's own drive device, and no other drive.
PVIRTUALCHANNELENTRY shared_folder_entry();

// Whether FreeRDP, asked for the drive device the way it asks (by name and entry type, with or
// without the device flag), gets the program's own. FreeRDP's drive device follows links out
// of the shared folder, so no folder is shared without it.
bool shared_folder_entry_in_place();

}  // namespace rdp::ffi
