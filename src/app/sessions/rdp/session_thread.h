#pragma once

#include "app/sessions/rdp/session_notice.h"
#include "app/sessions/rdp/tab_state.h"
#include "db/database.h"
#include "rdp/client.h"
#include "window/main_window.h"

#include <optional>

// The life of one RDP tab's session on its own thread, and its one end-of-session update.
namespace app::sessions::rdp {

struct SessionParams {
    std::shared_ptr<RdpTab> tab;
    WeakWindow window;
    RdpSessionState state;
    ::rdp::client::SessionConfig config;  // the share is read from the store on the thread
    db::Store store;                      // may be null: no share
    int connection_id = -1;
};

// Runs the session to its end, then posts its end with what the user is told.
void run_session_thread(SessionParams params);

// UI thread, or the session thread once the UI is gone: removes the tab's record (its row goes
// with it); with a notice, when the tab was in front, brings the inspector back and shows the
// notice's status as the error dialog's title.
void end_session(MainWindow *window, const RdpSessionState &state, TabId tab,
                 const std::optional<Notice> &notice);

}  // namespace app::sessions::rdp
