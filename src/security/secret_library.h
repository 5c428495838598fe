#pragma once

#include "common/on_demand_library.h"

namespace security {

// libsecret, loaded on its first use, not when the program starts: only reading, storing or
// removing a password asks the secret service, and libsecret brings GIO and GObject with the
// libraries they link (mount, blkid, SELinux), about 1.3 MiB of a window that reads none. The
// functions the program calls are in secret_entry_points.cpp.
common::OnDemandLibrary &secret_library();

// GObject's g_object_unref, reached through libsecret, which links GObject. It has a name of its
// own: a definition named g_object_unref would stand in for GObject's own in the libraries that
// link GObject and come into the same process (GIO, GTK in the sign-in child).
void release_object(void *object);

}  // namespace security
