#pragma once

#include <QString>

class QKeyEvent;

// The text a key press stands for in the terminal: a named key (arrows, function keys, Return,
// the modifier keys themselves) as the terminal's key code for it, a key with Control held as the
// key's own character (Ctrl+Shift+A as "A", Ctrl+a as "a"), everything else as typed.
QString terminal_key_text(const QKeyEvent &press);
