#include "quick/key_journal.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

#include <xcb/xcb.h>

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
    presses_.push_back({press->detail, press->time, next_order_++});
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
    // Presses reach the item in the order they were typed: one before it that has not is the
    // input method's.
    const bool in_composition =
        at != presses_.begin() && !std::prev(at)->delivered && !std::prev(at)->answered;
    return {at->order, in_composition};
}

std::uint64_t KeyJournal::input_method_answered() {
    // Qt's input contexts answer while they read the press that finishes the text.
    if (presses_.empty() || presses_.back().delivered) return next_order_++;
    presses_.back().answered = true;
    return presses_.back().order;
}
