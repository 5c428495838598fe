#pragma once

#include <freerdp/channels/rdpdr.h>

#include <optional>
#include <string>

namespace rdp::drive {

// What a device I/O request on a read-only drive would change in its folder ("write",
// "rename", "create \docs\new.txt", ...), so that the drive refuses it; nothing for a request
// that only opens, reads, lists or asks. Anything not known to be read-only counts as a change.
// A create that asks for the widest access the folder allows is narrowed to reading, in place.
std::optional<std::string> change_requested(IRP &irp);

}  // namespace rdp::drive
