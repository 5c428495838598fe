#pragma once

#include <QString>

#include <string>

#include "peers/window_manager.h"

// Openbox on the tests' X server, started before the window that a fixture deriving from this
// first opens there.
struct ManagedDisplay {
    std::string display = qEnvironmentVariable("DISPLAY").toStdString();
    peers::WindowManager manager{display};
};
