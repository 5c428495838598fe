#include "quick/start_refusal.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

common::Result<void> show_start_refusal(const std::string &headline, const std::string &details) {
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return common::fail("no QGuiApplication: the window needs a platform backend");
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/com.tervik.Quintaris.png")));
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("headline"), QString::fromStdString(headline)},
                                 {QStringLiteral("details"), QString::fromStdString(details)}});
    engine.load(QUrl(QStringLiteral("qrc:/Quintaris/StartRefusal.qml")));
    const auto roots = engine.rootObjects();
    auto *window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (!window) return common::fail("the start-up refusal could not be shown");
    // In front and focused: the refusal answers a start the user has just asked for, while the
    // running copy's window may hold the focus, and a window manager that keeps new windows from
    // taking it places them behind. Asked once the window is on the screen, where raising counts.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [window] {
            window->raise();
            window->requestActivate();
        },
        Qt::SingleShotConnection);
    window->show();
    QGuiApplication::exec();
    return {};
}
