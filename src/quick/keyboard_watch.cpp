/*
 * Reads the application's raw xcb events and reports focus entering or leaving the main window's
 * own X window through set_window_has_keyboard. Every path returns false, so no event is consumed
 * here.
 */
#include "quick/keyboard_watch.h"

#include <QCoreApplication>
#include <QQuickWindow>

#include <xcb/xcb.h>

KeyboardWatch::KeyboardWatch(MainWindow &window) : window_(window) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

KeyboardWatch::~KeyboardWatch() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool KeyboardWatch::nativeEventFilter(const QByteArray &type, void *message, qintptr *) {
    if (type != "xcb_generic_event_t") return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only marks an event sent by a client; the rest is its type.
    const std::uint8_t kind = event->response_type & 0x7f;
    if (kind != XCB_FOCUS_IN && kind != XCB_FOCUS_OUT) return false;
    // FocusIn and FocusOut share one layout.
    const auto *focus = static_cast<const xcb_focus_in_event_t *>(message);
    const QQuickWindow *shown = window_.window();
    // winId() would create a platform window where none exists yet, so handle() is checked first.
    if (!shown || !shown->handle() || focus->event != xcb_window_t(shown->winId())) return false;
    // Focus moving within the window, or news of where the pointer is, leaves the keyboard here.
    if (focus->detail == XCB_NOTIFY_DETAIL_INFERIOR || focus->detail == XCB_NOTIFY_DETAIL_POINTER)
        return false;
    window_.set_window_has_keyboard(kind == XCB_FOCUS_IN);
    return false;
}
