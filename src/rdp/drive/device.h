#pragma once

#include <freerdp/channels/rdpdr.h>

namespace rdp::drive {

// Makes the drive device that serves the shared folder FreeRDP asks for through `points` and
// registers it there. Only a folder that its session added is served, read-only or read-write
// as added; any other drive is refused. Every path the server names is resolved beneath the
// folder on the open itself; a link that leads out of it, and anything of the program's data
// directory, is refused and recorded in the audit log. A read-only folder also refuses (and
// records) every change. Fails (and registers nothing) when the folder cannot be opened.
UINT register_session_drive(const DEVICE_SERVICE_ENTRY_POINTS &points);

}  // namespace rdp::drive
