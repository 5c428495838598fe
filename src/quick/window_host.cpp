#include "quick/window_host.h"
#include "quick/form_rules_qml.h"
#include "quick/frame_image_item.h"
#include "quick/rdp_key_adapter_qml.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlError>
#include <QQuickWindow>
#include <QtQml>

namespace {

constexpr const char *CARRIED_FONTS[] = {
    ":/fonts/DejaVuSansMono-Bold.ttf",
    ":/fonts/DejaVuSansMono-BoldOblique.ttf",
    ":/fonts/DejaVuSansMono-Oblique.ttf",
    ":/fonts/DejaVuSansMono.ttf",
};

// The window that the singletons App and Theme resolve to in the next engine that asks.
MainWindow *CURRENT_WINDOW = nullptr;

// QML singletons are registered once per process; each new engine asks for its own instance.
void register_singletons() {
    static const bool REGISTERED = [] {
        qmlRegisterSingletonType<MainWindow>(
            "Quintaris", 1, 0, "App", [](QQmlEngine *, QJSEngine *) -> QObject * {
                QJSEngine::setObjectOwnership(CURRENT_WINDOW, QJSEngine::CppOwnership);
                return CURRENT_WINDOW;
            });
        qmlRegisterSingletonType<Theme>(
            "Quintaris", 1, 0, "Theme", [](QQmlEngine *, QJSEngine *) -> QObject * {
                QJSEngine::setObjectOwnership(CURRENT_WINDOW->theme(), QJSEngine::CppOwnership);
                return CURRENT_WINDOW->theme();
            });
        qmlRegisterType<FrameImageItem>("Quintaris", 1, 0, "FrameImage");
        qmlRegisterSingletonType<RdpKeyAdapter>(
            "Quintaris", 1, 0, "RdpKeys",
            [](QQmlEngine *, QJSEngine *) -> QObject * { return new RdpKeyAdapter; });
        qmlRegisterSingletonType<FormRules>(
            "Quintaris", 1, 0, "FormRules",
            [](QQmlEngine *, QJSEngine *) -> QObject * { return new FormRules; });
        return true;
    }();
    (void)REGISTERED;
}

}  // namespace

common::Result<void> register_carried_fonts() {
    for (const char *font : CARRIED_FONTS) {
        QFile file(QString::fromLatin1(font));
        if (!file.open(QIODevice::ReadOnly)) return common::fail(std::string("missing carried font ") + font);
        if (QFontDatabase::addApplicationFontFromData(file.readAll()) < 0)
            return common::fail(std::string("the font database refused ") + font);
    }
    return {};
}

common::Result<std::unique_ptr<WindowHost>> WindowHost::create(MainWindow &window) {
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return common::fail("no QGuiApplication: the UI needs a platform backend");
    std::unique_ptr<WindowHost> host(new WindowHost(window));

    CURRENT_WINDOW = &window;
    register_singletons();
    QObject::connect(&host->engine_, &QQmlApplicationEngine::warnings,
                     [raw = host.get()](const QList<QQmlError> &list) {
                         for (const auto &warning : list) raw->warnings_.push_back(warning.toString());
                     });

    if (auto fonts = register_carried_fonts(); !fonts) return std::move(fonts).error();
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/com.tervik.Quintaris.png")));

    host->engine_.load(QUrl(MAIN_QML));
    auto roots = host->engine_.rootObjects();
    auto *quick_window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (!quick_window) {
        std::string detail = host->warnings_.join(QLatin1Char('\n')).toStdString();
        return common::fail("the main window's UI could not be loaded" +
                            (detail.empty() ? "" : ": " + detail));
    }
    window.attach_window(quick_window);
    return host;
}

common::Result<void> WindowHost::run() {
    auto *quick_window = window_.window();
    if (!quick_window) return common::fail("no window to run");
    quick_window->show();
    const int status = QGuiApplication::exec();
    ui_loop::mark_ended();
    quick_window->hide();
    if (status != 0) return common::fail("the UI event loop ended with status " + std::to_string(status));
    return {};
}
