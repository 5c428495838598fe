#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>
#include <QGuiApplication>

#include <memory>

#include "peers/xvfb.h"

Q_IMPORT_QML_PLUGIN(QuintarisPlugin)

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    // Test discovery runs the program without the test environment: never look for a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // On the X11 platform with no display given, the tests run on a private X server of their own,
    // of QUINTARIS_TEST_SCREEN_DEPTH bits a pixel where that is set.
    std::unique_ptr<peers::Xvfb> x_server;
    if (qgetenv("QT_QPA_PLATFORM") == "xcb" && qEnvironmentVariableIsEmpty("DISPLAY")) {
        const int depth = qEnvironmentVariableIntValue("QUINTARIS_TEST_SCREEN_DEPTH");
        x_server = std::make_unique<peers::Xvfb>(1280, 800, depth ? depth : 24);
        peers::use_as_display(*x_server);
    }
    QGuiApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
