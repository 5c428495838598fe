#pragma once

#include "common/on_demand_library.h"

namespace common {

// OpenSSL (libssl and the libcrypto it links), loaded on its first use, not when the program
// starts: TLS, the backup's cipher, digests and random bytes are needed by a VNC or RDP session, a
// backup, a sign-in or a crash report, never by the window itself, and the dynamic loader's work
// on the two libraries alone holds some 1.7 MiB of it. The functions the program calls are in
// openssl_entry_points.cpp.
OnDemandLibrary &openssl_library();

}  // namespace common
