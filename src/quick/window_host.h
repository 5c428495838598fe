#pragma once

#include <QQmlApplicationEngine>
#include <QStringList>

#include <memory>

#include "common/result.h"
#include "quick/keyboard_watch.h"
#include "quick/text_fields_clipboard.h"
#include "quick/whole_device_size.h"
#include "window/main_window.h"

// Loads the compiled QML UI for a MainWindow and runs it: the one place where C++ meets QML items.
class WindowHost {
public:
    inline static const QString MAIN_QML = QStringLiteral("qrc:/Quintaris/Main.qml");

    // Registers the carried fonts, loads the UI (not shown yet) with `window` as the QML singletons
    // App and Theme, and attaches its platform window. A QGuiApplication must exist.
    static common::Result<std::unique_ptr<WindowHost>> create(MainWindow &window);

    // The window of the engine being loaded: each new engine's App and Theme resolve to it.
    static MainWindow *loading_window() { return LOADING_WINDOW; }

    // Shows the window and runs the event loop until the last window closes, then hides it.
    common::Result<void> run();

    // Every QML warning reported since the UI was loaded.
    const QStringList &warnings() const { return warnings_; }
    QQmlApplicationEngine &engine() { return engine_; }

private:
    explicit WindowHost(MainWindow &window) : window_(window) {}

    inline static MainWindow *LOADING_WINDOW = nullptr;

    MainWindow &window_;
    // Made before the UI loads.
    TextFieldsClipboard text_fields_clipboard_;
    QQmlApplicationEngine engine_;
    QStringList warnings_;
    KeyboardWatch keyboard_watch_{window_};
    WholeDeviceSize whole_device_size_{window_};
};

// Registers the four carried DejaVu Sans Mono faces with the font database.
common::Result<void> register_carried_fonts();
