#pragma once

class MainWindow;

// Joins the desktop clipboard to the RDP engine's clipboard channels. The clipboard lives on the
// UI thread: while the engine holds a handle, the clipboard's text is kept for the engine's
// threads to read (a text copied in another program is read off the UI thread, through an X
// connection of its own), and the UI thread carries out the engine's writes. A text larger than
// is sent is not sent, and a note over the tab says so.
namespace app::sessions::rdp {

// Installs the engine's clipboard opener for `window`'s sessions (UI thread). Handles opened
// after the window is gone fail. Without a GUI application (no desktop clipboard) nothing is
// installed.
void attach_clipboard(MainWindow &window);

}  // namespace app::sessions::rdp
