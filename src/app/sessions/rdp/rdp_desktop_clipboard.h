#pragma once

class MainWindow;

// Joins the desktop clipboard to the RDP engine's clipboard channels. The clipboard lives on the
// UI thread: while the engine holds a handle, the UI thread keeps a copy of the clipboard's text
// for the engine's threads to read, and carries out the engine's writes.
namespace app::rdp_clipboard {

// Installs the engine's clipboard opener for `window`'s sessions (UI thread). Handles opened
// after the window is gone fail. Without a GUI application (no desktop clipboard) nothing is
// installed.
void attach(MainWindow &window);

}  // namespace app::rdp_clipboard
