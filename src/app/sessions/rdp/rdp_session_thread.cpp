/*
 * Runs one tab's RDP session on its own thread and cleans up after it. The thread checks the
 * shared folder, runs the client until the session ends, logs the outcome and posts the closing
 * update to the UI thread. It then releases the tab's registrations and lists itself as finished.
 * The maps in the session state are shared with the UI thread, so each is touched under its own
 * mutex.
 */
#include "app/sessions/rdp/rdp_session_thread.h"

#include "app/sessions/rdp/rdp_frame_delivery.h"
#include "app/sessions/rdp/rdp_session_notice.h"
#include "common/log.h"
#include "rdp/drive/mod.h"
#include "rdp/registries.h"

#include <algorithm>

namespace app::rdp_session {
namespace {

auto log() { return common::log::get("app::session"); }

// The lambda may run after this thread has dropped its params, so it captures copies; the state
// copy still points to the same shared maps. When posting fails, the tab's data is cleared right
// here, without a window.
void post_session_end(const SessionParams &params, const std::string &status, const std::string &message) {
    const RdpSessionState state = params.state;
    const TabId tab = params.tab;
    const QString status_text = QString::fromStdString(status);
    const QString message_text = QString::fromStdString(message);
    const bool posted =
        post_to_ui(params.window, [state, tab, status_text, message_text](MainWindow &window) {
            end_session(&window, state, tab, status_text, message_text);
        });
    if (!posted) end_session(nullptr, state, tab, status_text, message_text);
}

// A missing flag counts as closed by the user. This must therefore be asked before release_tab
// erases the flag, or every clean end would look like the user's own.
bool closed_by_user(const SessionParams &params) {
    std::lock_guard lock(params.state.stop_flags->mutex);
    const auto found = params.state.stop_flags->value.find(params.tab);
    return found == params.state.stop_flags->value.end() || found->second->load();
}

rdp::client::SessionOutcome run_session(SessionParams &params) {
    // A share that is disabled or has no path is skipped, and the session runs without this check.
    if (params.stored_share && params.stored_share->enabled && !params.stored_share->local_path.empty()) {
        auto checked =
            rdp::drive::validate_share(params.stored_share->local_path, params.stored_share->drive_label,
                                       params.stored_share->read_only);
        if (auto *refused = std::get_if<rdp::drive::ShareError>(&checked)) {
            log()->error("Drive share validation failed: {}", refused->text());
            // The config does not reach the client on this path, so the password is wiped here.
            rdp::client::wipe(params.config.password);
            return {rdp::client::SessionEnd::SettingsRefused, "Invalid shared folder configuration"};
        }
        params.config.share = std::get<rdp::drive::ShareSpec>(checked);
    }
    rdp_frames::FramePath path{params.tab, params.window, params.state};
    // The config and the input receiver are moved away here; afterwards only the other params,
    // such as tab and state, may be used.
    return rdp::client::run_session(std::move(params.config), params.tab, params.stop,
                                    std::move(params.input), rdp_frames::make_frame_sink(path),
                                    rdp_frames::make_pointer_sink(params.tab, params.window, params.state));
}

void log_outcome(TabId tab, const rdp::client::SessionOutcome &outcome) {
    using rdp::client::SessionEnd;
    const std::string detail = outcome.message.value_or("");
    switch (outcome.end) {
        case SessionEnd::InitFailed:
            return log()->error("RDP Init Error: {}", detail);
        case SessionEnd::SettingsRefused:
            return log()->error("RDP Credentials Error: {}", detail);
        case SessionEnd::ConnectFailed:
        case SessionEnd::Lost:
            return log()->error("RDP Run Error (tab {}): {}", tab, detail);
        case SessionEnd::Ended:
            return log()->info("Tab {} disconnected cleanly.", tab);
    }
}

// Without a notice nothing is posted, and the tab's row is not touched from here.
void run(SessionParams &params) {
    const auto outcome = run_session(params);
    log_outcome(params.tab, outcome);
    if (auto notice = notice_for(outcome, closed_by_user(params)))
        post_session_end(params, notice->status, notice->message);
}

}  // namespace

void run_session_thread(SessionParams params) {
    run(params);
    // Has to follow run(), which still reads the stop flag.
    release_tab(params.state, params.tab);
    // Comes last, so that whoever finds this id in the set can join the thread with next to no
    // wait.
    std::lock_guard lock(params.state.finished_threads->mutex);
    params.state.finished_threads->value.insert(std::this_thread::get_id());
}

// The stop flag's lock is released before the microphone lock is taken, so no two are held
// together. Erasing an id that is not there does nothing.
void release_tab(const RdpSessionState &state, TabId tab) {
    rdp::ffi::unregister_input_channel(tab);
    rdp::ffi::unregister_disp_context(tab);
    rdp::ffi::unregister_desktop_size(tab);
    {
        std::lock_guard lock(state.stop_flags->mutex);
        state.stop_flags->value.erase(tab);
    }
    std::lock_guard lock(state.mic_tabs->mutex);
    state.mic_tabs->value.erase(tab);
}

void end_session(MainWindow *window, const RdpSessionState &state, TabId tab, const QString &status,
                 const QString &message) {
    {
        std::lock_guard lock(state.rdp_tabs->mutex);
        std::erase_if(state.rdp_tabs->value, [tab](const ConnectionTab &row) { return row.id == int(tab); });
    }
    {
        // Goes before the picture is erased: frames are kept only for live tabs, so a late one is
        // not stored again.
        std::lock_guard lock(state.live_tabs->mutex);
        state.live_tabs->value.erase(tab);
    }
    {
        std::lock_guard lock(state.latest_frames->mutex);
        state.latest_frames->value.erase(tab);
    }
    {
        std::lock_guard lock(state.latest_pointers->mutex);
        state.latest_pointers->value.erase(tab);
    }
    if (!window) return;
    rdp_frames::publish_tabs(*window, state);
    // A tab that ends in the background only loses its row. The steps below act on the whole
    // window, and deactivate_input takes no tab, so they would disturb the session in front.
    if (window->get_active_connection_tab() != int(tab)) return;
    window->set_active_connection_tab(-1);
    window->set_is_connecting(false);
    rdp::ffi::deactivate_input();
    window->set_connection_error_title(status);
    window->set_connection_error(message);
}

}  // namespace app::rdp_session
