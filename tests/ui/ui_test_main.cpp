#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>
#include <QGuiApplication>

#include <cstdlib>
#include <memory>

#include "peers/process.h"
#include "peers/weston.h"
#include "peers/xvfb.h"

Q_IMPORT_QML_PLUGIN(QuintarisPlugin)

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    // Test discovery runs the program without the test environment: never look for a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // On the X11 platform with no display given, the tests run on a private X server of their own,
    // of QUINTARIS_TEST_SCREEN_SIZE (WIDTHxHEIGHT) and QUINTARIS_TEST_SCREEN_DEPTH bits a pixel
    // where those are set, and with X's Xft.dpi set to QUINTARIS_TEST_XFT_DPI where that is.
    // On the Wayland platform with no compositor given, on a private weston on a private X server,
    // whose keyboard and pointer are the compositor's seat (SEAT_DISPLAY names it); the tests see
    // no X display of their own there.
    std::unique_ptr<peers::Xvfb> x_server;
    std::unique_ptr<peers::Weston> compositor;
    if (qgetenv("QT_QPA_PLATFORM") == "xcb" && qEnvironmentVariableIsEmpty("DISPLAY")) {
        const int depth = qEnvironmentVariableIntValue("QUINTARIS_TEST_SCREEN_DEPTH");
        const QStringList size = qEnvironmentVariable("QUINTARIS_TEST_SCREEN_SIZE", "1280x800").split(u'x');
        x_server =
            std::make_unique<peers::Xvfb>(size.value(0).toInt(), size.value(1).toInt(), depth ? depth : 24);
        peers::use_as_display(*x_server);
        if (const QByteArray dpi = qgetenv("QUINTARIS_TEST_XFT_DPI"); !dpi.isEmpty())
            peers::run({"sh", "-c", "echo 'Xft.dpi: " + dpi.toStdString() + "' | xrdb -merge"});
    } else if (qgetenv("QT_QPA_PLATFORM") == "wayland" && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        constexpr int WIDTH = 1280, HEIGHT = 800;
        x_server = std::make_unique<peers::Xvfb>(WIDTH, HEIGHT);
        compositor = std::make_unique<peers::Weston>(x_server->display(), WIDTH, HEIGHT);
        for (const auto &[name, value] : compositor->client_environment())
            setenv(name.c_str(), value.c_str(), 1);
        unsetenv("DISPLAY");
        setenv("SEAT_DISPLAY", x_server->display().c_str(), 1);
    }
    QGuiApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
