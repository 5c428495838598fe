#include "common/active_tab.h"
#include "common/log.h"
#include "rdp/callbacks.h"
#include "rdp/client.h"
#include "rdp/clipboard.h"
#include "rdp/error_info_pdu.h"
#include "rdp/ffi.h"
#include "rdp/input_debug.h"
#include "rdp/perf.h"
#include "rdp/pipeline_codecs.h"

#include <freerdp/input.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace rdp::client {
namespace {

std::shared_ptr<spdlog::logger> log() { return common::log::get("rdp::session"); }

constexpr auto STOP_POLL = std::chrono::milliseconds(20);
// How long what a server sent before it closed its side is read for.
constexpr auto LAST_WORDS_LIMIT = std::chrono::milliseconds(500);
constexpr DWORD LAST_WORDS_SLICE_MS = 50;
constexpr uint16_t BUTTON_BITS = PTR_FLAGS_BUTTON1 | PTR_FLAGS_BUTTON2 | PTR_FLAGS_BUTTON3;

// While a connect is in progress, a stop request aborts it, and so does the deadline once the
// connect has waited that long on the server. FreeRDP clears its abort state when a connect
// begins, so the abort is repeated until the connect returns.
class ConnectAbortWatch {
public:
    ConnectAbortWatch(rdpContext *context, SessionRecord &session, std::chrono::milliseconds deadline)
        : thread_([this, context, &session, deadline] {
              std::unique_lock lock(mutex_);
              while (!done_) {
                  if (!overdue_ && session.server().connect_waited() >= deadline) overdue_ = true;
                  if (overdue_ || session.stop_requested()) freerdp_abort_connect_context(context);
                  wake_.wait_for(lock, STOP_POLL);
              }
          }) {}
    ~ConnectAbortWatch() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    bool overdue() {
        std::lock_guard lock(mutex_);
        return overdue_;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool overdue_ = false;
    std::thread thread_;
};

long long seconds_since(ServerWatch::Clock::time_point then) {
    return std::chrono::duration_cast<std::chrono::seconds>(ServerWatch::Clock::now() - then).count();
}

// Sends the display-control channel the monitor layout that is due, if any. Nothing goes out while
// the connection is not active: a server that is reactivating the session is still applying a
// layout.
void send_due_layout(SessionRecord &session) {
    DispClientContext *disp = session.disp();
    freerdp *instance = session.instance();
    rdpContext *context = instance ? instance->context : nullptr;
    if (!disp || !context || freerdp_get_state(context) != CONNECTION_STATE_ACTIVE) return;
    const auto now = LayoutPacer::Clock::now();
    LayoutPacer &layouts = session.layouts();
    layouts.connection_active(now);
    const DesktopSize server{freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopWidth),
                             freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopHeight)};
    const auto layout = layouts.take_due(server, now);
    if (!layout) return;
    const UINT status = ffi_disp_send_monitor_layout(disp, layout->first, layout->second);
    log()->debug("disp: requested desktop resize to {}x{} from {}x{} (tab {}, send status={})", layout->first,
                 layout->second, server.first, server.second, session.tab(), status);
}

// How long the session's thread may wait on the server: until a layout may be due or the server's
// liveness is to be judged; with neither, until the server sends or the thread is woken.
DWORD wait_slice(SessionRecord &session, std::optional<LayoutPacer::Clock::time_point> liveness_check) {
    const auto now = LayoutPacer::Clock::now();
    std::optional<LayoutPacer::Clock::time_point> deadline = liveness_check;
    if (session.disp())
        if (const auto layout = session.layouts().next_deadline(now);
            layout && (!deadline || *layout < *deadline))
            deadline = layout;
    if (!deadline) return INFINITE;
    const auto until = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
    return DWORD(std::clamp<long long>(until, 1, INFINITE - 1));
}

// Takes why the server ends the session from one PDU it sent, if the PDU says; whether it did.
bool took_end_reason(rdpContext *context, std::span<const uint8_t> pdu) {
    const auto code = error_info_of(pdu);
    if (!code || *code == ERRINFO_SUCCESS) return false;
    // In place of the failed write's error.
    freerdp_set_last_error_log(context, FREERDP_ERROR_SUCCESS);
    freerdp_set_error_info(context->rdp, *code);
    return true;
}

// A server that ends a session says why and then closes its side. When FreeRDP stopped before it
// had read that (what it was sending meanwhile, a large text, was refused), the rest of what the
// server sent is read, so that the session ends as the server said: through FreeRDP while it still
// reads the connection, here once a write to it failed.
void read_what_the_server_said(rdpContext *context, SessionRecord &session) {
    if (session.server().write_failed()) {
        ffi::read_pdus_after_failed_write(context, session.server().socket(), LAST_WORDS_LIMIT,
                                          [context](auto pdu) { return !took_end_reason(context, pdu); });
        return;
    }
    const auto deadline = ServerWatch::Clock::now() + LAST_WORDS_LIMIT;
    while (!freerdp_shall_disconnect_context(context) && ServerWatch::Clock::now() < deadline) {
        ffi_wait_for_session_events(context, session.wake().fd(), LAST_WORDS_SLICE_MS);
        session.wake().clear();
        if (!freerdp_check_event_handles(context)) return;
    }
}

}  // namespace

common::Result<RunEnd> RdpClient::connect_and_run(SessionRecord &session) {
    rdpContext *context = instance_ ? instance_->context : nullptr;
    if (!context) return common::fail("Failed to connect to RDP server");
    InputReceiver input = session.take_input();
    log()->debug("rdp: connecting the session of tab {}", session.tab());

    BOOL connected = FALSE;
    if (!session.stop_requested()) {
        session.server().connect_started();
        bool overdue = false;
        {
            ConnectAbortWatch watch(context, session, connect_deadline_);
            connected = freerdp_connect(instance_);
            overdue = watch.overdue();
        }
        // The watch has stopped: no abort of its own can replace the error set here.
        if (!connected && overdue) {
            log()->debug("rdp: the connect of tab {} passed its deadline of {} ms", session.tab(),
                         connect_deadline_.count());
            // In place of the cancellation the abort left behind.
            freerdp_set_last_error_log(context, FREERDP_ERROR_SUCCESS);
            freerdp_set_last_error_log(context, FREERDP_ERROR_CONNECT_FAILED);
        }
    }
    if (!connected) return common::fail("Failed to connect to RDP server");

    session.set_connected(true);
    pipeline_codecs::release_unused(context);
    log()->info("Tab {} connected to {}:{}", session.tab(),
                freerdp_settings_get_string(context->settings, FreeRDP_ServerHostname),
                freerdp_settings_get_uint32(context->settings, FreeRDP_ServerPort));
    perf::reset_all();
    const auto connected_at = ServerWatch::Clock::now();
    bool was_active = common::is_active(&session);
    // The server sends the pictures of a tab in front, and of one in the background until its first.
    bool pictures_wanted = true;
    bool lost = false;
    std::string lost_reason;
    ServerWatch &server = session.server();
    LivenessCheck liveness(liveness_);
    uint32_t asked = 0;
    const auto sent_input = [&] {
        if (drain_input(session, input)) liveness.sent(ServerWatch::Clock::now(), server.last_received());
    };
    while (!session.stop_requested()) {
        if (freerdp_shall_disconnect_context(context)) break;
        // A server that holds a tab's pictures back is not asked for one.
        const bool can_ask = pictures_wanted && ffi_server_can_be_asked(context);
        const auto liveness_check =
            liveness.next_check(server.last_received(), server.heartbeat_limit(), can_ask);
        ffi_wait_for_session_events(context, session.wake().fd(), wait_slice(session, liveness_check));
        session.wake().clear();
        uint64_t started = perf::now_ns();
        // A tab in the background has the server hold its pictures back: nobody sees them. Back in
        // front, it shows its whole current picture at once, and the server sends the desktop anew.
        const bool active = common::is_active(&session);
        if (const bool wanted = active || !session.painted(); wanted != pictures_wanted) {
            ffi::show_desktop(context, wanted);
            pictures_wanted = wanted;
        }
        if (active && !was_active) ffi::present_current_frame(context);
        was_active = active;
        sent_input();
        const BOOL checked = freerdp_check_event_handles(context);
        // A paint is over once FreeRDP is back: the window never waits on one left open.
        session.end_open_paints();
        if (!checked && (server.closed_its_side() || server.write_failed()))
            read_what_the_server_said(context, session);
        if (!checked) {
            // A session the server ended, and said why, was not lost, whatever failed after that.
            const bool ended_by_server = freerdp_shall_disconnect_context(context) ||
                                         disconnect_text_for_code(freerdp_get_last_error(context));
            lost = !session.stop_requested() && !ended_by_server;
            if (const uint32_t code = freerdp_get_last_error(context); lost && code != FREERDP_ERROR_SUCCESS)
                lost_reason =
                    "reading from or writing to the server failed (" + error_text_for_code(code) + ")";
            else if (lost)
                lost_reason = "the server closed the connection or the network dropped it";
            break;
        }
        sent_input();
        send_due_layout(session);
        const auto verdict =
            liveness.check(ServerWatch::Clock::now(), server.last_received(), server.heartbeat_limit(),
                           pictures_wanted && ffi_server_can_be_asked(context));
        if (verdict == LivenessCheck::Verdict::Ask) {
            log()->debug("rdp: the server of tab {} has not answered input; asking it for a redraw",
                         session.tab());
            ffi_ask_server_to_answer(context, asked++);
        } else if (verdict == LivenessCheck::Verdict::Gone) {
            log()->info("rdp: the server of tab {} stopped answering; the session is lost", session.tab());
            lost = true;
            lost_reason = "the server stopped answering (nothing received for " +
                          std::to_string(seconds_since(server.last_received())) + " s)";
            break;
        }
        perf::record_iteration(perf::now_ns() - started);
    }

    // A tab the user closed sends the input queued before it closed, and then lets go of what the
    // server still holds of it, before it leaves.
    if (!lost && session.stop_requested() && !freerdp_shall_disconnect_context(context)) {
        drain_input(session, input);
        release_held(session);
    }
    clipboard::deactivate_all_clipboard(session);
    session.set_disp(nullptr);
    session.set_connected(false);
    freerdp_disconnect(instance_);
    ffi_unsubscribe_session_events(context);
    perf::dump_summary(session.tab());
    if (lost)
        lost_description_ =
            "the connection to " +
            std::string(freerdp_settings_get_string(context->settings, FreeRDP_ServerHostname)) + ":" +
            std::to_string(freerdp_settings_get_uint32(context->settings, FreeRDP_ServerPort)) + ", up for " +
            std::to_string(seconds_since(connected_at)) + " s: " + lost_reason;
    return lost ? RunEnd::Lost : RunEnd::Ended;
}

bool RdpClient::drain_input(SessionRecord &session, InputReceiver &input) {
    bool sent = false;
    for (; auto event = input.try_recv(); sent = true) dispatch_input(session, *event);
    // A release that found the queue full comes after what the queue held then.
    if (session.take_due_release()) {
        release_held(session);
        sent = true;
    }
    return sent;
}

void release_held(SessionRecord &session) {
    const std::vector<RdpInputEvent> releases = session.held_on_server().releases();
    for (const RdpInputEvent &release : releases) dispatch_input(session, release);
    if (!releases.empty())
        log()->debug("input: released {} held input(s) of tab {}", releases.size(), session.tab());
}

void dispatch_input(SessionRecord &session, const RdpInputEvent &event) {
    freerdp *instance = session.instance();
    const TabId tab = session.tab();
    // What the server was sent, and only that, is held there.
    const auto sent = [&](BOOL ok) {
        if (ok) session.held_on_server().note(event);
    };
    std::visit(
        [&](const auto &e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, RdpInputEvent::Mouse>) {
                if ((e.flags & BUTTON_BITS) && !(e.flags & PTR_FLAGS_WHEEL)) perf::record_click_sent();
                BOOL ok = ffi_send_mouse_event(instance, e.flags, e.x, e.y);
                sent(ok);
                input_debug::sent_mouse(tab, e.flags, e.x, e.y, ok);
            } else if constexpr (std::is_same_v<E, RdpInputEvent::Keyboard>) {
                BOOL ok = ffi_send_keyboard_event(instance, e.down, e.scancode);
                sent(ok);
                input_debug::sent_keyboard(tab, e.down, e.scancode, ok);
            } else if constexpr (std::is_same_v<E, RdpInputEvent::Unicode>) {
                BOOL ok = ffi_send_unicode_keyboard_event(instance, e.flags, e.code);
                sent(ok);
                input_debug::sent_unicode(tab, e.flags, ok);
            } else if constexpr (std::is_same_v<E, RdpInputEvent::Synchronize>) {
                BOOL ok = ffi_send_synchronize_event(instance, e.flags);
                input_debug::sent_synchronize(tab, e.flags, ok);
            } else if constexpr (std::is_same_v<E, RdpInputEvent::Resize>) {
                session.layouts().want({e.width, e.height});
                if (session.disp())
                    send_due_layout(session);
                else
                    log()->debug(
                        "disp: resize to {}x{} deferred — display-control channel not connected yet (tab {})",
                        e.width, e.height, tab);
            } else if constexpr (std::is_same_v<E, RdpInputEvent::ClipboardAnnounce>) {
                // Only the instance's current channel: an announce queued for a channel that has
                // since gone away is dropped.
                if (e.cliprdr && session.clipboard().current_channel() == e.cliprdr)
                    clipboard::announce_text(e.cliprdr);
            } else if constexpr (std::is_same_v<E, RdpInputEvent::ReleaseHeld>) {
                release_held(session);
            }
        },
        event.value);
}

}  // namespace rdp::client
