#pragma once

#include <cstdint>
#include <optional>

#include "terminal/keys.h"

class QKeyEvent;

// What the X server's keyboard makes of a key, read from the server's own description of the
// keyboard on Qt's connection (afresh, so a layout set a moment ago counts). Nothing off X11.

// The characters the key of a press makes without and with Shift, as the local shortcuts judge
// the key: in the layout the press was typed with, or, where that layout makes no Latin character
// of the key (Russian, Greek), in the first of the keyboard's layouts that does, or else on a US
// keyboard, as xterm and Qt's own shortcuts fall back to a Latin layout. Nothing for a press that
// names no key.
std::optional<terminal::KeyLevels> key_levels(const QKeyEvent &press);

// The keysym the key with this X key code makes with the modifiers and the layout of an X key
// event's state (German ^ with Shift: degree). Nothing for a key code the keyboard lacks.
std::optional<std::uint32_t> key_symbol(std::uint32_t keycode, std::uint32_t x_state);
