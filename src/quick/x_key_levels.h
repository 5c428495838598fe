#pragma once

#include <optional>

#include "terminal/keys.h"

class QKeyEvent;

// The characters the key of a press makes without and with Shift, in the layout the press was
// typed with, from the X server's own description of the keyboard (read afresh, so a layout set a
// moment ago counts). Nothing off X11, or for a press that names no key.
std::optional<terminal::KeyLevels> key_levels(const QKeyEvent &press);
