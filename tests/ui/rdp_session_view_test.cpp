#include "ui_harness.h"

#include <QSignalSpy>

namespace {

// The RDP session view inside the whole window, with a tab in front and the window's callbacks
// recorded.
struct RdpView : UiHarness {
    RdpView() {
        window.on_send_cad([this] { ++cad; });
        window.on_close_tab([this](int tab) { closed.push_back(tab); });
        window.on_rdp_resize([this](double w, double h) { resizes.push_back({w, h}); });
        window.on_rdp_key_event([this](const QString &text, bool pressed) {
            keys.push_back({text, pressed});
        });
        window.on_rdp_focus_lost([this] { ++focus_lost; });
        window.on_rdp_mouse_event(
            [this](double x, double y, double, double, int button, bool pressed, bool move) {
                if (!move) clicks.push_back({int(x), int(y), button, pressed});
            });
        window.set_active_connection_tab(3);
        settle();
    }
    int cad = 0;
    int focus_lost = 0;
    std::vector<int> closed;
    std::vector<std::pair<double, double>> resizes;
    std::vector<std::pair<QString, bool>> keys;
    std::vector<std::tuple<int, int, int, bool>> clicks;
};

TEST(RdpSessionView, LoadsCleanlyAndShowsTheOverlayOnlyWhileConnecting) {
    RdpView ui;
    ASSERT_NE(ui.find("view_RdpSessionView"), nullptr);
    EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().join("\n").toStdString();
    ui.window.set_is_connecting(true);
    ui.settle(50);
    QQuickItem *overlay = ui.find("connecting_overlay");
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(overlay->childItems().isEmpty());
    EXPECT_FALSE(ui.find("grip")->isVisible());
    ui.window.set_is_connecting(false);
    ui.settle(50);
    EXPECT_TRUE(overlay->childItems().isEmpty());
    EXPECT_TRUE(ui.find("grip")->isVisible());
    EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().join("\n").toStdString();
}

TEST(RdpSessionView, ToolbarButtonsResizePollKeysAndClicks) {
    RdpView ui;
    ui.window.set_toolbar_pinned(true);
    ui.settle();
    ui.click(ui.find("btn-cad"));
    ui.click(ui.find("btn-disc"));
    EXPECT_EQ(ui.cad, 1);
    EXPECT_EQ(ui.closed, std::vector<int>{3});

    ui.settle(700);
    ASSERT_FALSE(ui.resizes.empty());
    QQuickItem *view = ui.find("view_RdpSessionView");
    EXPECT_DOUBLE_EQ(ui.resizes.back().first, view->width());
    const size_t reported = ui.resizes.size();
    ui.settle(600);
    EXPECT_EQ(ui.resizes.size(), reported) << "an unchanged size is reported once";

    ui.key(Qt::Key_Up);
    ui.key(Qt::Key_A);
    ASSERT_GE(ui.keys.size(), 4u);
    EXPECT_EQ(ui.keys[0], std::make_pair(QString(QChar(0xF700)), true));
    EXPECT_EQ(ui.keys[1], std::make_pair(QString(QChar(0xF700)), false));
    EXPECT_EQ(ui.keys[2], std::make_pair(QStringLiteral("a"), true));

    ui.click(ui.find("frame"));
    ASSERT_EQ(ui.clicks.size(), 2u);
    EXPECT_EQ(std::get<2>(ui.clicks[0]), 1);
    EXPECT_TRUE(std::get<3>(ui.clicks[0]));
    EXPECT_FALSE(std::get<3>(ui.clicks[1]));
}

TEST(RdpSessionView, LeavingTheWindowCountsAsFocusLoss) {
    RdpView ui;
    ui.quick()->requestActivate();
    ui.settle(50);
    ASSERT_TRUE(ui.quick()->isActive());
    const int before = ui.focus_lost;
    // Another window taking the activation, as Alt+Tab does.
    QWindow other;
    other.resize(50, 50);
    other.show();
    other.requestActivate();
    ui.settle(50);
    ASSERT_FALSE(ui.quick()->isActive());
    EXPECT_EQ(ui.focus_lost, before + 1) << "held keys must be released when the window is left";
}

}  // namespace
