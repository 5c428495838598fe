#include "quick/key_journal.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "quick/x_key_levels.h"

namespace {

// A keysym that Qt's compose input context begins a composition with: the Compose key or a dead key.
bool begins_composition(std::uint32_t keysym) {
    const auto within = [&](std::uint32_t first, std::uint32_t last) {
        return keysym >= first && keysym <= last;
    };
    return keysym == XKB_KEY_Multi_key || within(XKB_KEY_dead_grave, XKB_KEY_dead_currency) ||
           within(XKB_KEY_dead_a, XKB_KEY_dead_greek) ||
           within(XKB_KEY_dead_lowline, XKB_KEY_dead_longsolidusoverlay);
}

}  // namespace

KeyJournal::KeyJournal(const QQuickItem &item) : item_(item) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

KeyJournal::~KeyJournal() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool KeyJournal::nativeEventFilter(const QByteArray &type, void *message, qintptr *) {
    if (type != "xcb_generic_event_t") return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS || !item_.hasActiveFocus()) return false;
    const auto *press = static_cast<const xcb_key_press_event_t *>(message);
    const QQuickWindow *window = item_.window();
    if (!window || !window->handle() || press->event != xcb_window_t(window->winId())) return false;
    presses_.push_back({press->detail, press->state, press->time, next_order_++});
    if (presses_.size() > KEPT) presses_.pop_front();
    return false;
}

KeyJournal::Place KeyJournal::delivered(const QKeyEvent &press) {
    const auto at = std::find_if(presses_.begin(), presses_.end(), [&](const Press &typed) {
        return !typed.delivered && typed.keycode == press.nativeScanCode() && typed.time == press.timestamp();
    });
    // A press made by no X key (sent by a program) comes after everything typed before it.
    if (at == presses_.end()) return {next_order_++, false};
    at->delivered = true;
    return {at->order, ends_composition(at)};
}

bool KeyJournal::ends_composition(std::deque<Press>::const_iterator press) const {
    // Presses reach the item in the order they were typed: those before it that have not are the
    // input method's. Which keys they were is looked up only here, after a press the input method
    // took, so the keys typed into the item cost no look-up.
    while (press != presses_.begin()) {
        --press;
        if (press->delivered || press->answered) return false;
        const auto keysym = key_symbol(press->keycode, press->state);
        if (keysym && begins_composition(*keysym)) return true;
    }
    return false;
}

std::uint64_t KeyJournal::input_method_answered() {
    // Qt's input contexts answer while they read the press that finishes the text.
    if (presses_.empty() || presses_.back().delivered) return next_order_++;
    presses_.back().answered = true;
    return presses_.back().order;
}
