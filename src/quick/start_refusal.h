#pragma once

#include <string>

#include "common/result.h"

// The window of a start that cannot go on (ui/StartRefusal.qml): the headline, the details and
// Close. Shows it and runs the event loop until it is closed. A QGuiApplication must exist.
common::Result<void> show_start_refusal(const std::string &headline, const std::string &details);
