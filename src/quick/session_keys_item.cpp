#include "quick/session_keys_item.h"

#include <QKeyEvent>

#include "app/sessions/rdp/qt_keys.h"

SessionKeysItem::SessionKeysItem(QQuickItem *parent) : QQuickItem(parent) { setFlag(ItemIsFocusScope); }

void SessionKeysItem::keyPressEvent(QKeyEvent *event) { hand_on(event, true); }

void SessionKeysItem::keyReleaseEvent(QKeyEvent *event) { hand_on(event, false); }

void SessionKeysItem::hand_on(QKeyEvent *event, bool pressed) {
    event->accept();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const auto text = app::sessions::rdp::key_text_for(
        {event->key(), event->text(), event->nativeScanCode(), modifiers.testFlag(Qt::ControlModifier),
         modifiers.testFlag(Qt::ShiftModifier), pressed, event->isAutoRepeat()});
    if (!text) return;
    emit key_event(*text, pressed, int(event->nativeScanCode()), int(event->nativeVirtualKey()));
}
