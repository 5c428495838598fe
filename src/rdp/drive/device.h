#pragma once

#include <freerdp/channels/rdpdr.h>

#include <string>

namespace rdp::ffi {

// Makes the drive device that serves one shared folder to the remote side and registers it
// through `points`. Every path the server names is resolved beneath the folder on the open
// itself; a link that leads out of it, and anything of the program's data directory, is refused
// and recorded in the audit log. A read-only folder also refuses (and records) every change.
// Fails (and registers nothing) when the folder cannot be opened.
UINT register_shared_folder(const DEVICE_SERVICE_ENTRY_POINTS &points, const std::string &label,
                            const std::string &folder, bool read_only);

}  // namespace rdp::ffi
