#pragma once

#include <QQuickItem>

class QKeyEvent;

// The keyboard of a remote session's view: a focus scope that takes every key event that reaches
// it and hands on all it knows of the key, which QML's own key events do not give: the key text of
// the session key handlers, the key's X keycode (Wayland numbers its keys as X does) and the keysym the
// platform gives the key with the modifiers held (ISO_Level3_Shift, dead_circumflex, KP_Add). It
// accepts no input method, so that dead keys reach it as keys rather than being composed here:
// the remote side composes them.
class SessionKeysItem : public QQuickItem {
    Q_OBJECT

public:
    explicit SessionKeysItem(QQuickItem *parent = nullptr);

signals:
    // A key went down (again, when it repeats) or up. `x_keycode` and `keysym` are 0 where
    // the platform gives none; `locks` are the lock keys on before it, as RDP's KBD_SYNC_* flags of
    // Caps Lock and Num Lock, -1 where the platform does not tell. Releases of X's auto-repeat are
    // not handed on.
    void key_event(const QString &text, bool pressed, int x_keycode, int keysym, int locks);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void hand_on(QKeyEvent *event, bool pressed);
};
