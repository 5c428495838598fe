#pragma once

#include "common/on_demand_library.h"

namespace common {

// libcurl, loaded on its first use, not when the program starts: only a crash report and the
// sign-in's token request need it, and it brings some twenty libraries of its own (HTTP/2, LDAP,
// SSH, RTMP with GnuTLS, ...), about 3 MiB of a window that sends nothing. The functions the
// program calls are in curl_entry_points.cpp.
OnDemandLibrary &curl_library();

}  // namespace common
