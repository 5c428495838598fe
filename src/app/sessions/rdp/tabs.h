/*
 * Declares the entry points through which the window opens, shows and closes RDP tabs, with the
 * form values a connect needs.
 */
#pragma once

#include "app/sessions/rdp/tab_state.h"
#include "db/database.h"
#include "window/main_window.h"

// The RDP tab strip's handlers: connect, switch, close. UI thread only.
namespace app::sessions::rdp {

struct ConnectRequest {
    int connection_id = 0;
    QString address, port, username, password, resolution;
    bool clipboard = false, audio = false, microphone = false;
    QString security, quality;
};

void connect(MainWindow &window, const db::Store &store, const RdpSessionState &state,
             const ConnectRequest &request);
void switch_tab(MainWindow &window, const RdpSessionState &state, int tab);
// `window` may be null: the session is then stopped without any update of the display.
void close_tab(MainWindow *window, const RdpSessionState &state, int tab);

}  // namespace app::sessions::rdp
