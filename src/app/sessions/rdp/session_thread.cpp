/*
 * Carries one tab's session from start to end on its own thread. It reads the shared folder from
 * the store, completes the config, runs the client on the tab's session record and logs the
 * outcome. The end is then posted to the UI thread, which removes the tab and shows the notice, if
 * there is one. The thread lists itself as finished last.
 */
#include "app/sessions/rdp/session_thread.h"

#include "app/sessions/rdp/frame_delivery.h"
#include "app/sessions/rdp/keyboard_layout.h"
#include "app/sessions/rdp/session_notice.h"
#include "common/active_tab.h"
#include "common/log.h"
#include "rdp/drive/mod.h"

#include <algorithm>
#include <mutex>

namespace app::sessions::rdp {
namespace {

auto log() { return common::log::get("app::sessions::rdp"); }

// Posted even without a notice, because end_session is also what removes the tab's record. If
// posting fails, the removal runs on this thread.
void post_session_end(const SessionParams &params, const std::optional<Notice> &notice) {
    const RdpSessionState state = params.state;
    const TabId tab = params.tab->id;
    const bool posted = post_to_ui(params.window, [state, tab, notice](MainWindow &window) {
        end_session(&window, state, tab, notice);
    });
    if (!posted) end_session(nullptr, state, tab, notice);
}

// The connection's shared folder as the store holds it, read here so that a busy store holds
// up this session, not the window.
std::optional<db::ServerShare> stored_share(const SessionParams &params) {
    if (!params.store) return std::nullopt;
    // Held for the query only; the lock is gone before the session starts.
    std::lock_guard lock(params.store->mutex);
    auto share = params.store->db.get_server_share(params.connection_id);
    // The outer value is empty when the read failed, the inner one when no share is stored. Both
    // mean that the session runs without a shared folder.
    return share ? *share : std::nullopt;
}

::rdp::client::SessionOutcome run_session(SessionParams &params) {
    const auto share = stored_share(params);
    if (share && share->enabled && !share->local_path.empty()) {
        auto checked = ::rdp::drive::validate_share(share->local_path, share->drive_label, share->read_only);
        if (auto *refused = std::get_if<::rdp::drive::ShareError>(&checked)) {
            log()->error("Drive share validation failed: {}", refused->text());
            ::rdp::client::wipe(params.config.password);
            // A refused folder returns before the client gets the config or the record, so the
            // password and the input are dealt with here.
            params.tab->session->close_input();
            // The reason follows, as the folder chooser gives it for the same folder.
            return {::rdp::client::SessionEnd::SettingsRefused,
                    "Invalid shared folder configuration\n" + refused->text()};
        }
        params.config.share = std::get<::rdp::drive::ShareSpec>(checked);
    }
    // Must be set before the config is moved into the client below.
    params.config.keyboard_layout = local_keyboard_layout();
    log()->debug("Keyboard layout 0x{:08x} announced to the server (tab {})", params.config.keyboard_layout,
                 params.tab->id);
    return ::rdp::client::run_session(std::move(params.config), *params.tab->session);
}

void log_outcome(TabId tab, const ::rdp::client::SessionOutcome &outcome) {
    using ::rdp::client::SessionEnd;
    const std::string detail = outcome.message.value_or("");
    switch (outcome.end) {
        case SessionEnd::InitFailed:
            return log()->error("RDP Init Error: {}", detail);
        case SessionEnd::SettingsRefused:
            return log()->error("RDP Credentials Error: {}", detail);
        case SessionEnd::ConnectFailed:
            return log()->error("RDP Run Error (tab {}): {}", tab, detail);
        case SessionEnd::Lost:
            // With no cause and detail "timeout" the line ends in "the connection was lost
            // (timeout)"; with no detail the brackets are left out.
            return log()->error("RDP Run Error (tab {}): {}{}", tab,
                                outcome.lost.empty() ? "the connection was lost" : outcome.lost,
                                detail.empty() ? "" : " (" + detail + ")");
        case SessionEnd::Ended:
            return log()->info("Tab {} disconnected cleanly.", tab);
    }
}

}  // namespace

void run_session_thread(SessionParams params) {
    const auto outcome = run_session(params);
    log_outcome(params.tab->id, outcome);
    // stop_requested is read after the session has ended, so a close during the run counts.
    // Shutdown requests a stop in the same way, so a clean end then gives no notice.
    post_session_end(params, notice_for(outcome, params.tab->session->stop_requested()));
    // Nothing but the release of the params follows, so a join on this id hardly waits.
    std::lock_guard lock(params.state.finished_threads->mutex);
    params.state.finished_threads->value.insert(std::this_thread::get_id());
}

void end_session(MainWindow *window, const RdpSessionState &state, TabId tab,
                 const std::optional<Notice> &notice) {
    // Done before the window check, so the record goes even when no UI is left, and before
    // publish_tabs, so the strip no longer shows the tab.
    state.remove_tab(tab);
    if (!window) return;
    publish_tabs(*window, state);
    // Everything below changes the whole window and would disturb another tab in front.
    if (!notice || window->get_active_connection_tab() != int(tab)) return;
    window->set_active_connection_tab(-1);
    window->set_is_connecting(false);
    window->set_rdp_notice(QString());
    common::deactivate_input();
    window->set_connection_error_title(QString::fromStdString(notice->status));
    window->set_connection_error(QString::fromStdString(notice->message));
}

}  // namespace app::sessions::rdp
