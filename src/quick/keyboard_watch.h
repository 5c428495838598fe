#pragma once

#include <QAbstractNativeEventFilter>

#include "window/main_window.h"

// Tells the main window whether its X window has the keyboard (`window_has_keyboard`), from the X
// server's own focus events. A window manager's Alt+Tab grabs the keyboard before it moves the
// focus, and Qt deactivates a window only once the focus has stayed away for a moment: a quick
// switch away and back leaves Qt's focus as it was while keys, and the releases of keys pressed in
// the window, went to another client. Installed for the life of the UI; on other platforms it
// sees no X events and says nothing.
class KeyboardWatch : public QAbstractNativeEventFilter {
public:
    explicit KeyboardWatch(MainWindow &window);
    ~KeyboardWatch() override;
    KeyboardWatch(const KeyboardWatch &) = delete;
    KeyboardWatch &operator=(const KeyboardWatch &) = delete;

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *result) override;

private:
    MainWindow &window_;
};
