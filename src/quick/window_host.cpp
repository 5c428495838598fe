/*
 * Brings up the QML user interface in two steps and turns failures into error results. create()
 * registers the fonts, loads the QML and hands its root window to the MainWindow; run() fetches
 * that window back from the MainWindow, so create() comes first. QML warnings collect in the host
 * and become the detail of a failed load.
 */
#include "quick/window_host.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlError>
#include <QQuickWindow>
#include <QResource>

#include "quick/screen_fit.h"

namespace {

constexpr const char *CARRIED_FONTS[] = {
    ":/fonts/DejaVuSansMono-Bold.ttf",
    ":/fonts/DejaVuSansMono-BoldOblique.ttf",
    ":/fonts/DejaVuSansMono-Oblique.ttf",
    ":/fonts/DejaVuSansMono.ttf",
};

}  // namespace

// The faces are stored uncompressed in the program's resources, so the font database reads them
// where they lie instead of a copy on the heap, and only the parts it uses.
common::Result<void> register_carried_fonts() {
    for (const char *font : CARRIED_FONTS) {
        const QResource resource(QString::fromLatin1(font));
        if (!resource.isValid()) return common::fail(std::string("missing carried font ") + font);
        // Font ids start at 0 and a refusal gives -1, so 0 is a success. The faces registered
        // before a refusal stay registered.
        if (QFontDatabase::addApplicationFontFromData(resource.uncompressedData()) < 0)
            return common::fail(std::string("the font database refused ") + font);
    }
    return {};
}

common::Result<std::unique_ptr<WindowHost>> WindowHost::create(MainWindow &window) {
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return common::fail("no QGuiApplication: the UI needs a platform backend");
    // The constructor is private, out of reach of std::make_unique.
    std::unique_ptr<WindowHost> host(new WindowHost(window));

    LOADING_WINDOW = &window;
    // Connected before load(), or its warnings would be missed. The raw pointer outlasts the move
    // of the unique_ptr to the caller, as the host itself stays where it is.
    QObject::connect(&host->engine_, &QQmlApplicationEngine::warnings,
                     [raw = host.get()](const QList<QQmlError> &list) {
                         for (const auto &warning : list) raw->warnings_.push_back(warning.toString());
                     });

    if (auto fonts = register_carried_fonts(); !fonts) return std::move(fonts).error();
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/com.tervik.Quintaris.png")));

    host->engine_.load(QUrl(MAIN_QML));
    auto roots = host->engine_.rootObjects();
    auto *quick_window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    // load() returns nothing, so its failure shows here, as an empty root list.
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
    fit_to_screen(*quick_window);
    quick_window->show();
    const int status = QGuiApplication::exec();
    ui_loop::mark_ended();
    quick_window->hide();
    // A status other than 0 is reported only once the window is hidden.
    if (status != 0) return common::fail("the UI event loop ended with status " + std::to_string(status));
    return {};
}
