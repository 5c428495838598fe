#include "quick/session_keys_item.h"

#include <QGuiApplication>
#include <QKeyEvent>

#include <freerdp/input.h>
#include <xcb/xproto.h>

#include "app/sessions/key_text.h"

namespace {

// The lock keys an X key event's state holds (Num Lock is the second modifier on X's keyboards),
// or -1 off X, whose platforms give other states.
int locks_of(const QKeyEvent &event) {
    static const bool ON_X = QGuiApplication::platformName() == QStringLiteral("xcb");
    if (!ON_X) return -1;
    const quint32 state = event.nativeModifiers();
    return (state & XCB_MOD_MASK_LOCK ? KBD_SYNC_CAPS_LOCK : 0) |
           (state & XCB_MOD_MASK_2 ? KBD_SYNC_NUM_LOCK : 0);
}

}  // namespace

SessionKeysItem::SessionKeysItem(QQuickItem *parent) : QQuickItem(parent) { setFlag(ItemIsFocusScope); }

void SessionKeysItem::keyPressEvent(QKeyEvent *event) { hand_on(event, true); }

void SessionKeysItem::keyReleaseEvent(QKeyEvent *event) { hand_on(event, false); }

void SessionKeysItem::hand_on(QKeyEvent *event, bool pressed) {
    event->accept();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const auto text = app::sessions::key_text_for(
        {event->key(), event->text(), event->nativeScanCode(), modifiers.testFlag(Qt::ControlModifier),
         modifiers.testFlag(Qt::ShiftModifier), pressed, event->isAutoRepeat()});
    if (!text) return;
    emit key_event(*text, pressed, int(event->nativeScanCode()), int(event->nativeVirtualKey()),
                   locks_of(*event));
}
