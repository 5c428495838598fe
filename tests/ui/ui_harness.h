#pragma once

#include <gtest/gtest.h>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

#include "quick/window_host.h"
#include "window/main_window.h"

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

private:
    std::unique_ptr<WindowHost> host_;
    std::vector<std::unique_ptr<QObject>> created_;
};
