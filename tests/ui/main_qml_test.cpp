#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QQuickWindow>

#include "main_window.h"
#include "window_host.h"

TEST(MainQml, LoadsWithoutAnyWarning) {
    MainWindow window;
    auto host = WindowHost::create(window);
    ASSERT_TRUE(host.ok()) << host.error().joined();
    EXPECT_TRUE((*host)->warnings().isEmpty()) << (*host)->warnings().join("\n").toStdString();
    ASSERT_NE(window.window(), nullptr);
    EXPECT_EQ(window.window()->title(), "Quintaris");
    EXPECT_EQ(window.window()->size(), QSize(1000, 700));
    EXPECT_EQ(window.window()->minimumSize(), QSize(800, 500));
}

TEST(MainQml, ProbeTextMeasuresTheTerminalFont) {
    MainWindow window;
    auto host = WindowHost::create(window);
    ASSERT_TRUE(host.ok());
    EXPECT_GT(window.get_terminal_probe_w(), 80 * 5.0);
    EXPECT_GT(window.get_terminal_probe_h(), 10.0);
    const qreal width_at_15 = window.get_terminal_probe_w();
    window.set_terminal_font_size(30);
    QCoreApplication::processEvents();
    EXPECT_GT(window.get_terminal_probe_w(), width_at_15 * 1.8);
}

TEST(MainQml, ThemeIsTheWindowsOwn) {
    MainWindow window;
    auto host = WindowHost::create(window);
    ASSERT_TRUE(host.ok());
    window.theme()->set_is_dark(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.window()->color(), QColor("#161618"));
}
