#pragma once

#include <optional>

#include "terminal/keys.h"

class QKeyEvent;

// The characters the key of a press makes without and with Shift, as the local shortcuts judge
// the key: in the layout the press was typed with, or, where that layout makes no Latin character
// of the key (Russian, Greek), in the first of the keyboard's layouts that does, or else on a US
// keyboard, as xterm and Qt's own shortcuts fall back to a Latin layout. Read from the X server's
// own description of the keyboard (afresh, so a layout set a moment ago counts). Nothing off X11,
// or for a press that names no key.
std::optional<terminal::KeyLevels> key_levels(const QKeyEvent &press);
