#pragma once

#include <QObject>

// Keeps Qt Quick's text fields from asking the clipboard's new owner what it holds each time the
// clipboard changes. Each TextInput and TextEdit hears of every change to work out whether it
// could paste, and under X that question goes to the other program on the window's thread and
// waits for its answer (up to 5 s, twice per field when it never answers). The fields still paste
// as before: only their unused "could paste" answer is no longer kept up to date.
//
// It hears of a change before any text field does, so it must be made before the UI loads.
class TextFieldsClipboard : public QObject {
public:
    // Needs a QGuiApplication.
    TextFieldsClipboard();

private:
    void detach_text_fields();
};
