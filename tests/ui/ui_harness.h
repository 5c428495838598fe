#pragma once

#include <gtest/gtest.h>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <memory>

#include "common/display_text.h"
#include "peers/event_pump.h"
#include "quick/window_host.h"
#include "window/main_window.h"

// A stored name, or an address, as the window's texts hold it: each part kept to itself, from the
// left (common/display_text.h).
inline QString shown_name(const QString &name) {
    return QString::fromStdString(common::shown_left_to_right(name.toStdString()));
}
inline QString shown_address(const QString &user, const QString &host, const QString &port) {
    return QString::fromStdString(
        common::shown_address(user.toStdString(), host.toStdString(), port.toStdString()));
}

// Loads the whole UI for one MainWindow, shows it on the offscreen platform and drives it.
class UiHarness {
public:
    UiHarness();
    ~UiHarness();

    MainWindow window;

    QQuickWindow *quick() const { return window.window(); }
    QQuickItem *root_item() const;
    const QStringList &warnings() const { return host_->warnings(); }

    // The first item with this objectName under `under` (the whole window by default).
    QQuickItem *find(const QString &name, QQuickItem *under = nullptr) const;
    // Every item with this objectName, in tree order.
    QList<QQuickItem *> find_all(const QString &name, QQuickItem *under = nullptr) const;
    // As find, and a test failure when there is none.
    QQuickItem *item(const QString &name, QQuickItem *under = nullptr) const;
    // The `text` of that item, empty when there is none.
    QString text_of(const QString &name, QQuickItem *under = nullptr) const;

    // Creates a QML snippet (it may use every component of the module) on top of the window.
    QQuickItem *create(const QByteArray &qml);

    // Lets bindings, deferred calls and layouts settle.
    void settle(int ms = 0);

    QPoint centre_of(QQuickItem *item) const;
    void click(QQuickItem *item);
    void hover(QQuickItem *item);
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void type(const QString &text);
    QImage grab();
    // Saves what the window shows as `name` when QUINTARIS_SCREENSHOT_DIR names a directory.
    void screenshot(const char *name);

    // Steps of the end-to-end tests, as a person takes them.
    // The item named `name` in the open popup that the window's property `handle` holds.
    QQuickItem *in_popup(const char *handle, const QString &name) const;
    // The selected entry's load has ended, its password included.
    bool entry_loaded() const;
    // The touch area of the sidebar row that shows the entry.
    QQuickItem *tree_row(int id) const;
    // Makes a connection through the sidebar's "New connection" popup as a person would: the name
    // typed, `protocol` ("RDP", "SSH" or "VNC") chosen, Create clicked. Its id once the store has
    // made it and its inspector has loaded it, or -1.
    int new_connection(const QString &name, const QString &protocol);
    // The open file dialog's entry for a file in `folder`; any entry of it when `name` is empty.
    QQuickItem *file_dialog_entry(const std::filesystem::path &folder, const QString &name = {}) const;
    // A visible button of a toolkit dialog by its label.
    QQuickItem *dialog_button(const QString &label) const;
    // Replaces what a text input holds by typing.
    void retype(QQuickItem *input, const QString &text);
    // Runs the UI until `done` holds or the time is up.
    template <class F>
    bool pump_until(F done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return peers::wait_until(std::move(done), limit, [this] { settle(20); });
    }

private:
    std::unique_ptr<WindowHost> host_;
    std::vector<std::unique_ptr<QObject>> created_;
};
