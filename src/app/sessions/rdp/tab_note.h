#pragma once

#include "window/main_window.h"

#include <QString>

// A note shown over the RDP tab in front for a while.
namespace app::sessions::rdp {

// How long a note stays over the session.
inline constexpr int NOTE_SHOWN_MS = 10'000;

// UI thread: shows `note` over the tab in front, and takes it away after NOTE_SHOWN_MS unless another
// tab or note has come to the front meanwhile.
void show_tab_note(MainWindow &window, const QString &note);

}  // namespace app::sessions::rdp
