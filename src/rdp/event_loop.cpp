#include "common/log.h"
#include "rdp/callbacks.h"
#include "rdp/client.h"
#include "rdp/clipboard.h"
#include "rdp/input_debug.h"
#include "rdp/perf.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace rdp::client {
namespace {

std::shared_ptr<spdlog::logger> log() { return common::log::get("rdp::session"); }

constexpr DWORD WAIT_SLICE_MS = 8;
constexpr auto STOP_POLL = std::chrono::milliseconds(20);
constexpr uint16_t BUTTON_BITS = 0x1000 | 0x2000 | 0x4000;
constexpr uint16_t WHEEL_BIT = 0x0200;

// While a connect is in progress, raising the stop flag aborts it. FreeRDP clears its abort
// state when a connect begins, so the abort is repeated until the connect returns.
class ConnectAbortWatch {
public:
    ConnectAbortWatch(rdpContext *context, StopFlag stop)
        : thread_([this, context, stop = std::move(stop)] {
              std::unique_lock lock(mutex_);
              while (!done_) {
                  if (stop && stop->load()) freerdp_abort_connect_context(context);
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

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

bool is_active(ffi::TabId tab) { return ffi::ACTIVE_TAB_ID.load() == static_cast<int32_t>(tab); }

}  // namespace

common::Result<RunEnd> RdpClient::connect_and_run(ffi::TabId tab, const StopFlag &stop, InputReceiver input,
                                                  FrameSink frame_sink, PointerSink pointer_sink) {
    rdpContext *context = ffi_get_context(instance_);
    if (!context) return common::fail("Failed to connect to RDP server");
    ffi::register_frame_callback(context, std::move(frame_sink));
    ffi::register_pointer_callback(context, std::move(pointer_sink));
    log()->debug("rdp: registering instance for tab {} before connect", tab);
    ffi::register_instance(tab, instance_);

    BOOL connected = FALSE;
    if (!(stop && stop->load())) {
        ConnectAbortWatch watch(context, stop);
        connected = freerdp_connect(instance_);
    }
    if (!connected) {
        ffi::unregister_frame_callback(context);
        ffi::unregister_pointer_callback(context);
        ffi::unregister_instance(tab);
        ffi::unregister_disp_context(tab);
        ffi::unregister_desktop_size(tab);
        ffi::deactivate_instance(instance_);
        return common::fail("Failed to connect to RDP server");
    }

    log()->info("Tab {} connected to {}:{}", tab,
                freerdp_settings_get_string(context->settings, FreeRDP_ServerHostname),
                freerdp_settings_get_uint32(context->settings, FreeRDP_ServerPort));
    ffi::activate_tab_if_current(tab);
    perf::reset_all();
    bool was_active = is_active(tab);
    bool lost = false;
    while (!(stop && stop->load())) {
        if (freerdp_shall_disconnect_context(context)) break;
        ffi_wait_for_session_events(context, WAIT_SLICE_MS);
        uint64_t started = perf::now_ns();
        // A tab brought back to the front shows its whole current picture at once.
        const bool active = is_active(tab);
        if (active && !was_active) ffi::present_current_frame(context);
        was_active = active;
        drain_input(tab, input);
        if (!freerdp_check_event_handles(context)) {
            lost = !(stop && stop->load()) && !freerdp_shall_disconnect_context(context);
            break;
        }
        drain_input(tab, input);
        perf::record_iteration(perf::now_ns() - started);
    }

    clipboard::deactivate_all_clipboard_for_instance(instance_);
    if (CliprdrClientContext *cliprdr = ffi::get_cliprdr_context_for_instance(instance_))
        ffi::unregister_cliprdr_context_if_current(instance_, cliprdr);
    ffi::unregister_instance(tab);
    ffi::unregister_disp_context(tab);
    ffi::unregister_desktop_size(tab);
    ffi::deactivate_instance(instance_);
    freerdp_disconnect(instance_);
    ffi_unsubscribe_channel_events(context);
    perf::dump_summary(tab);
    ffi::unregister_frame_callback(context);
    ffi::unregister_pointer_callback(context);
    return lost ? RunEnd::Lost : RunEnd::Ended;
}

void RdpClient::drain_input(ffi::TabId tab, InputReceiver &input) {
    while (auto event = input.try_recv()) dispatch_input(instance_, tab, *event);
}

void dispatch_input(freerdp *instance, ffi::TabId tab, const RdpInputEvent &event) {
    std::visit(
        [&](const auto &e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, RdpInputEvent::Mouse>) {
                if ((e.flags & BUTTON_BITS) && !(e.flags & WHEEL_BIT)) perf::record_click_sent();
                BOOL ok = ffi_send_mouse_event(instance, e.flags, e.x, e.y);
                input_debug::sent_mouse(tab, e.flags, e.x, e.y, ok);
            } else if constexpr (std::is_same_v<E, RdpInputEvent::Keyboard>) {
                BOOL ok = ffi_send_keyboard_event(instance, e.flags, e.code);
                input_debug::sent_keyboard(tab, e.flags, ok);
            } else if constexpr (std::is_same_v<E, RdpInputEvent::Unicode>) {
                BOOL ok = ffi_send_unicode_keyboard_event(instance, e.flags, e.code);
                input_debug::sent_unicode(tab, e.flags, ok);
            } else if constexpr (std::is_same_v<E, RdpInputEvent::Synchronize>) {
                BOOL ok = ffi_send_synchronize_event(instance, e.flags);
                input_debug::sent_synchronize(tab, e.flags, ok);
            } else if constexpr (std::is_same_v<E, RdpInputEvent::Resize>) {
                ffi::set_desired_size(tab, e.width, e.height);
                if (DispClientContext *disp = ffi::get_disp_context(tab)) {
                    log()->debug("disp: sending desktop resize to {}x{} (tab {})", e.width, e.height, tab);
                    UINT status = ffi_disp_send_monitor_layout(disp, e.width, e.height);
                    log()->debug("disp: requested desktop resize to {}x{} (tab {}, send status={})", e.width,
                                 e.height, tab, status);
                } else {
                    log()->debug(
                        "disp: resize to {}x{} deferred — display-control channel not connected yet (tab {})",
                        e.width, e.height, tab);
                }
            } else if constexpr (std::is_same_v<E, RdpInputEvent::ClipboardAnnounce>) {
                // Only the instance's current channel: an announce queued for a channel that has
                // since gone away is dropped.
                if (e.cliprdr && ffi::get_cliprdr_context_for_instance(instance) == e.cliprdr)
                    clipboard::announce_text(e.cliprdr);
            }
        },
        event.value);
}

}  // namespace rdp::client
