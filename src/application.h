#pragma once

#include "common/result.h"

namespace app {

inline constexpr const char *STORE_FAILURE_TEXT =
    "Quintaris could not open its local database. Another copy of Quintaris may already be running, or "
    "the database file may be corrupt \u2014 close any other instances and try again.";

// The normal start in its fixed order, the event loop, then shutdown (every RDP session stopped
// and joined). The error is what ends a failed start.
common::Result<void> run_application(int argc, char **argv);

}  // namespace app
