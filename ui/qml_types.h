#pragma once

// The C++ types the module's QML sees, registered at build time so that the QML compiler and
// qmllint know them as well as the engine does.

#include <QtQml/qqmlregistration.h>

#include "quick/display_text_qml.h"
#include "quick/form_rules_qml.h"
#include "quick/frame_image_item.h"
#include "quick/key_strokes.h"
#include "quick/session_keys_item.h"
#include "quick/terminal_input_item.h"
#include "quick/terminal_row_item.h"
#include "quick/window_host.h"
#include "window/main_window.h"
#include "window/row_list_model.h"

// The main window's interface, one instance per engine: the window that engine was built for.
struct AppSingleton {
    Q_GADGET
    QML_FOREIGN(MainWindow)
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
public:
    static MainWindow *create(QQmlEngine *, QJSEngine *) {
        MainWindow *window = WindowHost::loading_window();
        QJSEngine::setObjectOwnership(window, QJSEngine::CppOwnership);
        return window;
    }
};

// The colour scheme of that same window.
struct ThemeSingleton {
    Q_GADGET
    QML_FOREIGN(Theme)
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
public:
    static Theme *create(QQmlEngine *, QJSEngine *) {
        Theme *theme = WindowHost::loading_window()->theme();
        QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
        return theme;
    }
};

struct FrameImageType {
    Q_GADGET
    QML_FOREIGN(FrameImageItem)
    QML_NAMED_ELEMENT(FrameImage)
};

struct KeyStrokesType {
    Q_GADGET
    QML_FOREIGN(KeyStrokes)
    QML_NAMED_ELEMENT(KeyStrokes)
};

struct SessionKeysType {
    Q_GADGET
    QML_FOREIGN(SessionKeysItem)
    QML_NAMED_ELEMENT(SessionKeys)
};

struct TerminalInputType {
    Q_GADGET
    QML_FOREIGN(TerminalInputItem)
    QML_NAMED_ELEMENT(TerminalInput)
};

struct TerminalRowType {
    Q_GADGET
    QML_FOREIGN(TerminalRowItem)
    QML_NAMED_ELEMENT(TerminalRowItem)
};

// Owned by the engine that creates it.
struct FormRulesSingleton {
    Q_GADGET
    QML_FOREIGN(FormRules)
    QML_NAMED_ELEMENT(FormRules)
    QML_SINGLETON
};

// Owned by the engine that creates it.
struct DisplayTextSingleton {
    Q_GADGET
    QML_FOREIGN(DisplayText)
    QML_NAMED_ELEMENT(DisplayText)
    QML_SINGLETON
};

// The list properties of App, known by their row count.
struct RowModelType {
    Q_GADGET
    QML_FOREIGN(RowModelBase)
    QML_ANONYMOUS
};
