/*
 * Filters the events of the item's window before the window handles them, keeping for each
 * physical key whether it is down and when it last went up. A press is judged against that state
 * and the verdict kept for began() to read; a release only updates the state.
 */
#include "quick/key_strokes.h"

#include <QKeyEvent>

namespace {

uint64_t physical_key(const QKeyEvent &event) {
    // A native code has 32 bits, so bit 32 keeps a Qt key from sharing an entry with one.
    constexpr uint64_t BY_QT_KEY = uint64_t(1) << 32;
    return event.nativeScanCode() != 0 ? event.nativeScanCode() : BY_QT_KEY | uint32_t(event.key());
}

}  // namespace

void KeyStrokes::set_item(QQuickItem *item) {
    if (item_ == item) return;
    if (item_) disconnect(item_, nullptr, this, nullptr);
    item_ = item;
    if (item_) connect(item_, &QQuickItem::windowChanged, this, &KeyStrokes::watch);
    watch(item_ ? item_->window() : nullptr);
    emit item_changed();
}

void KeyStrokes::watch(QQuickWindow *window) {
    if (window_ == window) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (window_) window_->installEventFilter(this);
}

bool KeyStrokes::began(int key) const { return last_key_ == key && last_began_; }

bool KeyStrokes::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress)
        pressed(*static_cast<QKeyEvent *>(event));
    else if (event->type() == QEvent::KeyRelease)
        released(*static_cast<QKeyEvent *>(event));
    return QObject::eventFilter(watched, event);
}

void KeyStrokes::pressed(const QKeyEvent &event) {
    KeyState &key = keys_[physical_key(event)];
    // Let go at 1000, a key pressed at 1099 goes on with its keystroke; at 1100 it begins another.
    const bool let_go_long_enough =
        !key.released_at || event.timestamp() - *key.released_at >= SHORTEST_RELEASE_MS;
    last_key_ = event.key();
    last_began_ = !event.isAutoRepeat() && !key.down && let_go_long_enough;
    key.down = true;
}

void KeyStrokes::released(const QKeyEvent &event) {
    // The key stays down, so the press that follows begins nothing.
    if (event.isAutoRepeat()) return;
    KeyState &key = keys_[physical_key(event)];
    key.down = false;
    key.released_at = event.timestamp();
}
