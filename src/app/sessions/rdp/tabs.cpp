/*
 * Handles the window's side of RDP tabs. A connect request is checked, turned into a tab and its
 * session settings, and handed to a thread of its own; switching copies a tab's last picture and
 * pointer to the window; closing asks the session to stop without waiting for it. Session threads
 * are kept in a shared list, and a connect that passes its checks first joins those reported
 * finished. That list, the set of finished ids and each tab's record have separate mutexes, held
 * only for short copies or list changes, apart from the joins.
 */
#include "app/sessions/rdp/tabs.h"

#include "app/sessions/rdp/audio_notice.h"
#include "app/sessions/rdp/connect_plan.h"
#include "app/sessions/rdp/frame_delivery.h"
#include "app/sessions/rdp/session_notice.h"
#include "app/sessions/rdp/session_thread.h"
#include "common/active_tab.h"
#include "common/log.h"
#include "rdp/session_record.h"

#include <algorithm>
#include <system_error>

namespace app::sessions::rdp {
namespace {

auto log() { return common::log::get("app::sessions::rdp"); }

// Works on a copy of the finished ids, so that the finished set's lock is free while join() waits
// for a thread, and the two locks are not held together here.
void prune_finished_threads(const RdpSessionState &state) {
    std::set<std::thread::id> finished;
    {
        std::lock_guard lock(state.finished_threads->mutex);
        finished = state.finished_threads->value;
    }
    std::set<std::thread::id> joined;
    {
        std::lock_guard lock(state.session_threads->mutex);
        auto &threads = state.session_threads->value;
        for (auto &thread : threads) {
            if (!finished.contains(thread.get_id())) continue;
            joined.insert(thread.get_id());
            thread.join();
        }
        // join() has left the finished threads unjoinable, so this drops them and keeps the
        // running ones. Destroying a thread that is still joinable would end the program.
        std::erase_if(threads, [](const std::thread &thread) { return !thread.joinable(); });
    }
    std::lock_guard lock(state.finished_threads->mutex);
    // An id with no thread in the list yet stays in the set, as when a thread ends before
    // connect() has stored it; a later call then matches it.
    for (const auto &id : joined) state.finished_threads->value.erase(id);
}

void show_inspector(MainWindow &window) {
    window.set_active_connection_tab(-1);
    window.set_session_mic_active(false);
    common::deactivate_input();
    window.set_active_rdp_frame(QImage());
    window.set_active_pointer_visible(false);
    window.set_is_connecting(false);
    window.set_rdp_notice(QString());
}

}  // namespace

void connect(MainWindow &window, const db::Store &store, const RdpSessionState &state,
             const ConnectRequest &request) {
    // Of the password, only whether it is empty goes to the log.
    log()->info(
        "Attempting connection to ID: {}, Resolution: '{}', Quality: '{}', Clipboard: {}, Audio: {}, "
        "Microphone: {}, Security: '{}', Password Empty: {}",
        request.connection_id, request.resolution.toStdString(), request.quality.toStdString(),
        request.clipboard, request.audio, request.microphone, request.security.toStdString(),
        request.password.isEmpty());
    const std::string address = request.address.toStdString(), port = request.port.toStdString();
    // Checked before a tab or thread exists, so a refusal has nothing to undo and only sets the
    // error texts.
    if (auto refused =
            connect_refusal(address, port, request.username.toStdString(), request.security.toStdString())) {
        window.set_connection_error_title(QStringLiteral("Connection failed"));
        window.set_connection_error(QString::fromStdString(*refused));
        return;
    }
    const QSize physical = window.physical_size();
    const auto size = desktop_size(
        request.resolution.toStdString(),
        WindowGeometry{double(physical.width()), double(physical.height()), double(window.scale_factor())});
    log()->debug("Resolution set to {}x{}", size.width, size.height);
    const ::rdp::RequestedView view{size.width, size.height, quality_code(request.quality.toStdString()),
                                    resolution_scale(window.get_server_resolution_scale().toStdString())};

    // The tab comes first because its id and session are needed by all that follows: the strip,
    // the input routing and the thread's parameters.
    const auto tab =
        state.open_tab(window.get_selected_server_name(), request.microphone, view, as_weak(window));
    publish_tabs(window, state);
    window.set_active_connection_tab(int(tab->id));
    window.set_session_mic_active(request.microphone);
    window.set_active_rdp_frame(QImage());
    window.set_active_pointer_visible(false);
    window.set_rdp_notice(QString());
    window.set_is_connecting(true);
    // The new tab takes input at once; its frames reach the window once its connection is up.
    ::rdp::activate_tab(tab->id, tab->session);

    SessionParams params{tab, as_weak(window), state, {}, store, request.connection_id};
    params.config.address = address;
    params.config.port_text = port;
    params.config.user_name = request.username.toStdString();
    params.config.password = request.password.toStdString();
    params.config.security_mode =
        uint8_t(::rdp::client::security_mode_from_text(request.security.toStdString()));
    params.config.clipboard = request.clipboard;
    params.config.audio = request.audio;
    params.config.microphone = request.microphone;
    // Compares the exact text: "Adaptive" turns it on, "adaptive" would not.
    params.config.adaptive_resolution = request.resolution == QStringLiteral("Adaptive");

    prune_finished_threads(state);
    std::thread thread;
    try {
        // The parameters may already be moved from when this throws, so the handler below uses
        // `tab`, of which they got their own copy.
        thread = std::thread(run_session_thread, std::move(params));
    } catch (const std::system_error &error) {
        log()->error("RDP Init Error: the session thread could not start: {}", error.what());
        // The tab is already in the strip and takes input by now, so a thread that fails to start
        // has to go through the ending of a session too.
        end_session(&window, state, tab->id,
                    notice_for({::rdp::client::SessionEnd::InitFailed, error.what()}, false));
        return;
    }
    std::lock_guard lock(state.session_threads->mutex);
    state.session_threads->value.push_back(std::move(thread));
}

void switch_tab(MainWindow &window, const RdpSessionState &state, int tab) {
    window.set_active_connection_tab(tab);
    if (tab < 0) {
        show_inspector(window);
        // show_inspector() sets -1, so the caller's value is put back: for -2, the window goes -2,
        // -1, -2.
        window.set_active_connection_tab(tab);
        return;
    }
    auto found = state.find(TabId(tab));
    QImage frame;
    std::optional<::rdp::PointerShape> pointer;
    bool open = false;
    if (found) {
        // The tab's fields are copied together under its lock, which is released before the window
        // is updated from the copies.
        std::lock_guard lock(found->mutex);
        open = found->open;
        frame = found->picture;
        pointer = found->latest_pointer;
    }
    if (!open) found = nullptr;  // a closed tab whose session is still ending counts as none
    window.set_session_mic_active(found && found->microphone);
    ::rdp::activate_tab(TabId(tab), found ? found->session : nullptr);
    window.set_active_rdp_frame_lock(found ? PictureLock(found->session->shared_paint_lock())
                                           : PictureLock());
    window.set_active_rdp_frame_damage(QRect());
    window.set_active_rdp_frame(frame);
    apply_pointer_shape(window, pointer);
    window.set_is_connecting(tab_is_connecting(state, tab));
    window.set_rdp_notice(QString());
    if (found) show_pending_audio_notice(window, *found);
}

void close_tab(MainWindow *window, const RdpSessionState &state, int tab) {
    log()->info("Closing tab: {}", tab);
    // The record stays until the session thread, seeing the stop request, ends and removes it.
    if (auto found = state.find(TabId(tab))) {
        found->session->request_stop();
        found->close();
    }
    // Without a window the session has still been told to stop; only the display work is skipped.
    if (!window) return;
    if (window->get_active_connection_tab() == tab) show_inspector(*window);
    publish_tabs(*window, state);
}

}  // namespace app::sessions::rdp
