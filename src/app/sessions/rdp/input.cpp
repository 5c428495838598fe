/*
 * Translates keys, pointer, wheel and view size into events on the queue of the session in front.
 * The handlers that send first fetch that queue and drop the input when there is none; pointer
 * positions are then mapped from the view to the remote desktop. Between calls the controller
 * remembers the Shift state, the lock states last announced, the wheel remainders and the session
 * that keys and buttons went to. focus_lost uses that last one, so releases reach the right
 * session even after a tab switch.
 */
#include "app/sessions/rdp/input.h"

#include "app/sessions/physical_keys.h"
#include "app/sessions/pointer_math.h"
#include "app/sessions/rdp/input_math.h"
#include "app/sessions/rdp/keys.h"
#include "common/log.h"
#include "rdp/perf.h"
#include "rdp/session_record.h"

#include <freerdp/input.h>
#include <freerdp/scancode.h>

#include <algorithm>
#include <utility>

namespace app::sessions::rdp {
namespace {

using Event = ::rdp::RdpInputEvent;

// Holding the session by shared pointer keeps its record alive for as long as a handler works with
// it.
struct ActiveQueue {
    std::shared_ptr<::rdp::SessionRecord> session;
    uint32_t tab;
    ::rdp::InputSender sender;
};

// The session in front while its queue is open.
std::optional<ActiveQueue> active_queue() {
    auto session = ::rdp::active_session();
    if (!session || !session->input().open()) return std::nullopt;
    // The tab and sender are read before the return statement moves the session away.
    const uint32_t tab = session->tab();
    ::rdp::InputSender sender = session->input();
    return ActiveQueue{std::move(session), tab, std::move(sender)};
}

// Zero stands for a button with no flag here, which mouse_event tests for.
uint16_t button_flag(int button) {
    switch (button) {
        case 1:
            return PTR_FLAGS_BUTTON1;
        case 2:
            return PTR_FLAGS_BUTTON2;
        case 3:
            return PTR_FLAGS_BUTTON3;
        default:
            return 0;
    }
}

}  // namespace

RdpInputController::RdpInputController(std::function<double()> scale_factor)
    : scale_factor_(std::move(scale_factor)) {}

// Shift and Caps Lock cancel each other for letters, so a case that Shift alone does not explain
// means Caps Lock is on. "A" without Shift or "a" with it gives On; "A" with Shift gives Off.
// Digits, other characters and letters outside ASCII tell nothing.
std::optional<RdpInputController::CapsLock> RdpInputController::caps_lock_of_letter(
    const QString &text) const {
    if (text.size() != 1) return std::nullopt;
    const char16_t c = text.front().unicode();
    const bool upper = c >= u'A' && c <= u'Z';
    const bool lower = c >= u'a' && c <= u'z';
    if (!upper && !lower) return std::nullopt;
    return (upper != shift_held_) ? CapsLock::On : CapsLock::Off;
}

void RdpInputController::sync_locks(const ::rdp::InputSender &sender, const QString &text, int locks) {
    const auto caps = caps_lock_of_letter(text);
    const bool caps_changed = caps && synced_caps_lock_ != *caps;
    const std::optional<bool> num =
        locks >= 0 ? std::optional(bool(locks & KBD_SYNC_NUM_LOCK)) : std::nullopt;
    // An unset record differs from both on and off, so the first press that tells the lock keys is
    // announced after the start or a focus loss.
    const bool num_changed = num && synced_num_lock_ != num;
    if (!caps_changed && !num_changed) return;
    if (caps_changed) synced_caps_lock_ = *caps;
    if (num_changed) synced_num_lock_ = num;
    // A Synchronize sets every lock: the ones not in question stay as they are here.
    const bool caps_on = synced_caps_lock_ == CapsLock::Unknown ? locks >= 0 && (locks & KBD_SYNC_CAPS_LOCK)
                                                                : synced_caps_lock_ == CapsLock::On;
    const uint32_t flags = (caps_on ? uint32_t(KBD_SYNC_CAPS_LOCK) : 0) |
                           (synced_num_lock_.value_or(false) ? uint32_t(KBD_SYNC_NUM_LOCK) : 0);
    sender.try_send(Event{Event::Synchronize{flags}});
}

// Sends only the first character of the text, which must not be empty; key_event returns early for
// an empty text with no physical key. If the first half of a pair is not queued, the second is not
// sent, as it means nothing alone.
void RdpInputController::send_unicode(const ::rdp::InputSender &sender, const QString &text, uint16_t flags) {
    // A character outside the BMP goes as its surrogate pair.
    const bool pair = text.size() >= 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate();
    const int units = pair ? 2 : 1;
    for (int i = 0; i < units; ++i)
        if (sender.try_send(Event{Event::Unicode{flags, text[i].unicode()}}) != ::rdp::SendResult::Queued)
            return;
}

void RdpInputController::key_event(const QString &text, bool pressed, uint32_t x_keycode, int locks) {
    const auto active = active_queue();
    if (!active) return;
    // Noted for releases as well as presses, so that focus_lost can find this session later.
    input_went_to_ = active->session;
    const uint16_t flags = pressed ? 0 : KBD_FLAGS_RELEASE;
    // The typed text is never logged.
    common::log::get("app::sessions::rdp")->trace("RDP Keyboard Event: is_down={}", pressed);
    if (text.size() == 1 && (text.front() == QChar(LEFT_SHIFT) || text.front() == QChar(RIGHT_SHIFT)))
        shift_held_ = pressed;
    // The locks go ahead of the key in the same queue, so the server has them set when it
    // interprets the key. Releases announce nothing.
    if (pressed) sync_locks(active->sender, text, locks);
    // The key the user pressed, for the server's layout to make its character of; a text only for
    // an event that names no key of the keyboard.
    const auto physical = physical_key(x_keycode);
    if (!physical && text.isEmpty()) return;

    // The physical key comes first, then a scancode found from the text, and Unicode only when
    // neither exists. The same choice is made for press and release, with the release flag set in
    // the Unicode form.
    if (const auto scancode = physical ? physical : scancode_for(text))
        active->sender.try_send(Event{Event::Keyboard{*scancode, pressed}});
    else
        send_unicode(active->sender, text, flags);
}

void RdpInputController::mouse_event(float x, float y, float view_width, float view_height, int button,
                                     bool pressed, bool move) {
    const auto active = active_queue();
    if (!active) return;
    input_went_to_ = active->session;
    const auto [desktop_width, desktop_height] = active->session->desktop_size();
    const auto point = sessions::map_view_to_desktop(x, y, view_width, view_height, float(desktop_width),
                                                     float(desktop_height));
    if (!point) return;
    // A move precedes every click, placing the remote pointer before the button changes. For a
    // plain move this is the whole event.
    active->sender.try_send(Event{Event::Mouse{PTR_FLAGS_MOVE, point->x, point->y}});
    if (move) return;

    const uint16_t button_bit = button_flag(button);
    if (button_bit == 0 && !pressed) return;
    // A release is the button flag without PTR_FLAGS_DOWN: for button 1 a press is 0x9000 and a
    // release 0x1000.
    const uint16_t flags = static_cast<uint16_t>((pressed ? PTR_FLAGS_DOWN : 0) | button_bit);
    common::log::get("app::sessions::rdp")
        ->trace("RDP Mouse Click Event: btn={}, is_down={}, x={}, y={}, final_x={}, final_y={}", button,
                pressed, x, y, point->x, point->y);
    ::rdp::perf::CLICK_ENQUEUE_NS.store(::rdp::perf::now_ns());
    active->sender.try_send(Event{Event::Mouse{flags, point->x, point->y}});
}

void RdpInputController::scroll_event(float x, float y, float view_width, float view_height, float delta_x,
                                      float delta_y) {
    const auto active = active_queue();
    if (!active) return;
    if (delta_x == 0.0f && delta_y == 0.0f) return;
    const auto [desktop_width, desktop_height] = active->session->desktop_size();
    const auto point = sessions::map_view_to_desktop(x, y, view_width, view_height, float(desktop_width),
                                                     float(desktop_height));
    if (!point) return;
    // What is too small to encode comes back as the remainder and is added to the next delta, so
    // fine touchpad steps add up instead of being lost. Each axis has its own remainder, and a
    // position that maps to no desktop point leaves both untouched.
    auto vertical = encode_wheel(false, vertical_wheel_remainder_ + delta_y);
    auto horizontal = encode_wheel(true, horizontal_wheel_remainder_ + delta_x);
    vertical_wheel_remainder_ = vertical.remainder;
    horizontal_wheel_remainder_ = horizontal.remainder;
    for (const auto *words : {&vertical.words, &horizontal.words})
        for (uint16_t word : *words) active->sender.try_send(Event{Event::Mouse{word, point->x, point->y}});
}

// The keys and locks may change while another window has the focus, so what is known of them is
// forgotten and the next press announces the locks afresh. The exchange empties the reference: a
// second focus loss without input in between releases nothing, nor does one after the session is
// gone.
void RdpInputController::focus_lost() {
    shift_held_ = false;
    synced_caps_lock_ = CapsLock::Unknown;
    synced_num_lock_.reset();
    // A tab switch has put another session in front by now: the one the input went to lets go.
    if (const auto session = std::exchange(input_went_to_, {}).lock()) session->release_held_input();
}

void RdpInputController::send_cad() {
    const auto active = active_queue();
    if (!active) return;
    const auto key = [](uint32_t scancode, bool down) { return Event{Event::Keyboard{scancode, down}}; };
    std::vector<Event> sequence = {
        key(RDP_SCANCODE_LCONTROL, true), key(RDP_SCANCODE_LMENU, true),  key(RDP_SCANCODE_DELETE, true),
        key(RDP_SCANCODE_DELETE, false),  key(RDP_SCANCODE_LMENU, false), key(RDP_SCANCODE_LCONTROL, false),
    };
    auto log = common::log::get("app::sessions::rdp");
    // The sequence is queued as a whole or not at all. Sent one by one, a queue filling up midway
    // could leave Ctrl or Alt held down on the server.
    if (active->sender.try_send_all(std::move(sequence)) == ::rdp::SendResult::Queued)
        log->info("Sent Ctrl+Alt+Del sequence");
    else
        log->warn("Ctrl+Alt+Del not sent: the input queue has no room for the whole sequence");
}

void RdpInputController::resize(double view_width, double view_height) {
    // A view without area, as during layout, asks for no resize.
    if (view_width <= 0 || view_height <= 0) return;
    const auto active = active_queue();
    if (!active) return;
    const uint32_t tab = active->tab;
    // Without a scale function, one logical pixel counts as one physical pixel.
    const double scale = scale_factor_ ? scale_factor_() : 1.0;
    const uint32_t percent = active->session->requested_view().resolution_scale;
    const uint32_t width = resize_side(view_width, scale, percent);
    const uint32_t height = resize_side(view_height, scale, percent);
    // The clamp here shapes only the logged figure; resize_side was given the percentage as the
    // session holds it.
    common::log::get("app::sessions::rdp")
        ->info(
            "rdp_resize: view {:.0f}x{:.0f} logical, scale {:.2f}, resolution_scale {:.2f} -> {}x{} physical "
            "(tab {})",
            view_width, view_height, scale, std::clamp<uint32_t>(percent, 50, 100) / 100.0, width, height,
            tab);
    active->sender.try_send(Event{Event::Resize{width, height}});
}

}  // namespace app::sessions::rdp
