#pragma once

#include "app/sessions/rdp/rdp_session_state.h"
#include "db/records.h"
#include "rdp/client.h"
#include "window/main_window.h"

#include <optional>

// The life of one RDP tab's session on its own thread, and its one end-of-session update.
namespace app::rdp_session {

struct SessionParams {
    TabId tab = 0;
    WeakWindow window;
    RdpSessionState state;
    StopFlag stop;
    rdp::InputReceiver input;
    rdp::client::SessionConfig config;  // share is filled from `stored_share` on the thread
    std::optional<db::ServerShare> stored_share;
};

// Runs the session to its end, posts what the user is told, releases the tab's registrations.
void run_session_thread(SessionParams params);

// Drops what the tab registered for its session: input queue, desktop sizes, stop flag, microphone.
void release_tab(const RdpSessionState &state, TabId tab);

// UI thread: removes the tab's row; when it was in front, brings the inspector back and shows
// the status as the error dialog's title.
void end_session(MainWindow *window, const RdpSessionState &state, TabId tab, const QString &status,
                 const QString &message);

}  // namespace app::rdp_session
