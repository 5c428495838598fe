#pragma once

#include <string>

class QClipboard;

// This computer's clipboard, as every session room reaches it.
namespace app::sessions {

// The desktop's clipboard; null without a GUI application (no desktop session).
QClipboard *desktop_clipboard();

// The X display the desktop clipboard is on when the window is drawn with X; empty otherwise.
std::string clipboard_x_display();

}  // namespace app::sessions
