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
    window->show();
    window->requestActivate();
    QGuiApplication::exec();
    return {};
}
