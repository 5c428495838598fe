#pragma once

#include "common/result.h"

// Whether the platform Qt connected to can serve the main window. A Wayland compositor without an
// input seat (weston's headless back end, for one) cannot: Qt's Wayland client dereferences the
// missing seat as soon as a text field lays itself out. Call after the application object exists.
common::Result<void> window_platform_usable();
