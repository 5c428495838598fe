/*
 * Opens, shows and closes the window's RDP tabs. Connecting takes a new id, enters the tab in the
 * shared maps and the input registries, and only then starts its session thread. Switching copies
 * the tab's last frame and pointer back into the window. Closing raises the stop flag and drops
 * the tab's records without waiting for the thread, whose handle stays in session_threads until a
 * later connect or the shutdown joins it. Each shared value has its own mutex, and no two of them
 * are held together here.
 */
#include "app/rdp_tab_handlers.h"

#include "app/rdp_connect_plan.h"
#include "app/rdp_frame_delivery.h"
#include "app/rdp_session_notice.h"
#include "app/rdp_session_thread.h"
#include "common/log.h"
#include "rdp/registries.h"

#include <algorithm>
#include <system_error>

namespace app::rdp_tabs {
namespace {

auto log() { return common::log::get("app::session"); }

// A key that is not there is no error, so closing a tab whose records are partly gone already
// works the same way.
template <class T, class Key>
void erase_locked(Shared<T> &shared, const Key &key) {
    std::lock_guard lock(shared.mutex);
    shared.value.erase(key);
}

// The store's mutex is held for the whole query. A null store, a failed read and an entry without
// a share all give none, so the caller cannot tell them apart.
std::optional<db::ServerShare> stored_share(const db::Store &store, int id) {
    if (!store) return std::nullopt;
    std::lock_guard lock(store->mutex);
    auto share = store->db.get_server_share(id);
    return share ? *share : std::nullopt;
}

// Joins the threads that have reported their end. The finished ids are copied first, so that the
// two mutexes are never nested; a thread that reports after the copy waits for the next call.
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
        // join() leaves a thread not joinable, which marks the handles to drop. Those still
        // running must stay, as destroying a joinable std::thread ends the process.
        std::erase_if(threads, [](const std::thread &thread) { return !thread.joinable(); });
    }
    // Only joined ids are forgotten: one whose handle is not in session_threads yet is still
    // needed by a later call. Joined ones must go, since the system may give the same id to a new
    // thread, which would then be taken for finished.
    std::lock_guard lock(state.finished_threads->mutex);
    for (const auto &id : joined) state.finished_threads->value.erase(id);
}

// Puts no tab in front (-1), stops input from going to a session and clears what the last tab left
// in the window: its frame, pointer, microphone and connecting marks.
void show_inspector(MainWindow &window) {
    window.set_active_connection_tab(-1);
    window.set_session_mic_active(false);
    rdp::ffi::deactivate_input();
    window.set_active_rdp_frame(QImage());
    window.set_active_pointer_visible(false);
    window.set_is_connecting(false);
}

}  // namespace

void connect(MainWindow &window, const db::Store &store, const RdpSessionState &state,
             const ConnectRequest &request) {
    log()->info(
        "Attempting connection to ID: {}, Resolution: '{}', Quality: '{}', Clipboard: {}, Audio: {}, "
        "Microphone: {}, Security: '{}', Password Empty: {}",
        request.connection_id, request.resolution.toStdString(), request.quality.toStdString(),
        request.clipboard, request.audio, request.microphone, request.security.toStdString(),
        request.password.isEmpty());
    const auto share = stored_share(store, request.connection_id);
    const std::string address = request.address.toStdString(), port = request.port.toStdString();
    // Checked before an id is taken or anything is registered, so a refused request leaves no tab
    // behind, only the error in the window.
    if (auto refused = rdp_connect::refusal(address, port, request.username.toStdString(),
                                            request.security.toStdString())) {
        window.set_connection_error_title(QStringLiteral("Connection failed"));
        window.set_connection_error(QString::fromStdString(*refused));
        return;
    }
    const QSize physical = window.physical_size();
    const auto size = rdp_connect::desktop_size(
        request.resolution.toStdString(),
        rdp_connect::WindowGeometry{double(physical.width()), double(physical.height()),
                                    double(window.scale_factor())});
    log()->debug("Resolution set to {}x{}", size.width, size.height);
    const rdp::RequestedView view{
        size.width, size.height, rdp_connect::quality_code(request.quality.toStdString()),
        rdp_connect::resolution_scale(window.get_server_resolution_scale().toStdString())};

    TabId tab = 0;
    {
        // The counter starts at 1, so the first tab is 1 and leaves 2 for the next. An id is used
        // up even when the session thread then fails to start.
        std::lock_guard lock(state.next_tab_id->mutex);
        tab = state.next_tab_id->value++;
    }
    auto [sender, receiver] = rdp::make_input_channel();
    rdp::ffi::set_requested_view(tab, view);
    rdp::ffi::seed_desktop_size(tab, size.width, size.height);
    rdp::ffi::set_desired_size(tab, size.width, size.height);
    rdp::ffi::register_input_channel(tab, sender);
    // Shared by the map, through which a close raises it, and the session's parameters, so it
    // outlives whichever lets go first.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(state.stop_flags->mutex);
        state.stop_flags->value[tab] = stop;
    }
    {
        std::lock_guard lock(state.mic_tabs->mutex);
        if (request.microphone)
            state.mic_tabs->value.insert(tab);
        else
            state.mic_tabs->value.erase(tab);
    }
    {
        std::lock_guard lock(state.live_tabs->mutex);
        state.live_tabs->value.insert(tab);
    }
    {
        std::lock_guard lock(state.rdp_tabs->mutex);
        state.rdp_tabs->value.push_back(
            {int(tab), window.get_selected_server_name(), QStringLiteral("connecting")});
    }
    rdp_frames::publish_tabs(window, state);
    window.set_active_connection_tab(int(tab));
    window.set_session_mic_active(request.microphone);
    window.set_active_rdp_frame(QImage());
    window.set_active_pointer_visible(false);
    window.set_is_connecting(true);
    // The new tab takes input at once; once its connection is up the driver fills in its instance,
    // provided the user is still looking at it.
    rdp::ffi::activate_tab(tab);

    // The receiver can only be moved, and the parameters move on into the thread, so everything
    // the session needs has to be filled in before the thread is made.
    rdp_session::SessionParams params{tab, as_weak(window), state, stop, std::move(receiver), {}, share};
    params.config.address = address;
    params.config.port_text = port;
    params.config.user_name = request.username.toStdString();
    params.config.password = request.password.toStdString();
    params.config.security_mode =
        uint8_t(rdp::client::security_mode_from_text(request.security.toStdString()));
    params.config.clipboard = request.clipboard;
    params.config.audio = request.audio;
    params.config.microphone = request.microphone;
    params.config.adaptive_resolution = request.resolution == QStringLiteral("Adaptive");

    // Finished threads are collected at each accepted connect, so their handles do not pile up
    // while the program runs.
    prune_finished_threads(state);
    std::thread thread;
    try {
        thread = std::thread(rdp_session::run_session_thread, std::move(params));
    } catch (const std::system_error &error) {
        log()->error("RDP Init Error: the session thread could not start: {}", error.what());
        rdp_session::release_tab(state, tab);
        const auto notice =
            rdp_session::notice_for({rdp::client::SessionEnd::InitFailed, error.what()}, false);
        rdp_session::end_session(&window, state, tab, QString::fromStdString(notice->status),
                                 QString::fromStdString(notice->message));
        return;
    }
    std::lock_guard lock(state.session_threads->mutex);
    state.session_threads->value.push_back(std::move(thread));
}

// Shows another tab from what is stored for it, without asking its session; a negative `tab`
// stands for the inspector.
void switch_tab(MainWindow &window, const RdpSessionState &state, int tab) {
    window.set_active_connection_tab(tab);
    if (tab < 0) {
        show_inspector(window);
        // show_inspector has set -1, so the caller's own negative value is put back: for -2 the
        // window ends on -2.
        window.set_active_connection_tab(tab);
        return;
    }
    {
        std::lock_guard lock(state.mic_tabs->mutex);
        window.set_session_mic_active(state.mic_tabs->value.contains(TabId(tab)));
    }
    rdp::ffi::activate_tab(TabId(tab));
    // Copied under the lock, which is cheap as QImage shares its pixels, and handed to the window
    // after it. A tab without a frame yet gives a null image, which clears the picture of the tab
    // shown before.
    QImage frame;
    {
        std::lock_guard lock(state.latest_frames->mutex);
        if (auto found = state.latest_frames->value.find(TabId(tab));
            found != state.latest_frames->value.end())
            frame = found->second;
    }
    window.set_active_rdp_frame(frame);
    std::optional<rdp::PointerShape> pointer;
    {
        std::lock_guard lock(state.latest_pointers->mutex);
        if (auto found = state.latest_pointers->value.find(TabId(tab));
            found != state.latest_pointers->value.end())
            pointer = found->second;
    }
    rdp_frames::apply_pointer_shape(window, pointer);
    window.set_is_connecting(rdp_frames::tab_is_connecting(state, tab));
}

// `window` may be null: the records are then dropped and the window's part is left out.
void close_tab(MainWindow *window, const RdpSessionState &state, int tab) {
    log()->info("Closing tab: {}", tab);
    {
        std::lock_guard lock(state.stop_flags->mutex);
        // Only asks the session to stop; the thread is not joined here, so a close does not wait
        // for it.
        if (auto found = state.stop_flags->value.find(TabId(tab)); found != state.stop_flags->value.end())
            found->second->store(true);
    }
    {
        std::lock_guard lock(state.rdp_tabs->mutex);
        std::erase_if(state.rdp_tabs->value, [tab](const ConnectionTab &row) { return row.id == tab; });
    }
    erase_locked(*state.live_tabs, TabId(tab));
    erase_locked(*state.latest_frames, TabId(tab));
    erase_locked(*state.latest_pointers, TabId(tab));
    erase_locked(*state.mic_tabs, TabId(tab));
    if (!window) return;
    // Closing a tab in the background leaves the one in front as it is.
    if (window->get_active_connection_tab() == tab) show_inspector(*window);
    rdp_frames::publish_tabs(*window, state);
}

}  // namespace app::rdp_tabs
