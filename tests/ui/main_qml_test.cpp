/*
 * Sets properties on the main window from C++, lets the event loop settle, and reads back what the
 * QML made of them: the active view, the overlays, the sizes, a timer or a raised callback. Each
 * test builds its own harness, so no state carries over between tests, while the table-driven ones
 * reuse one window and so also cover the switch from one case to the next. Several checks depend
 * on when settle is called, since writes made before the same settle are seen together.
 */
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickWindow>

#include "ui_harness.h"

namespace {

const char *VIEWS[] = {"view_ServerInspector", "view_SshInspector", "view_VncInspector",
                       "view_RdpSessionView",  "view_TerminalView", "view_VncSessionView"};

// The one main-area view that exists, or "" when none or more than one does.
QString shown_view(UiHarness &ui) {
    // An empty result means that no loader is active. Two active ones give "several" and an absent
    // one gives "missing" with its name, so a failed comparison shows which of these happened.
    QString shown;
    for (const char *name : VIEWS) {
        auto *loader = ui.find(name);
        if (!loader) return "missing " + QString(name);
        if (loader->property("active").toBool()) {
            if (!shown.isEmpty()) return "several";
            shown = name;
        }
    }
    return shown;
}

}  // namespace

TEST(MainWindowRoot, LoadsWithoutWarningsAtItsDefaultSize) {
    UiHarness ui;
    ui.settle(50);
    EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().join("\n").toStdString();
    EXPECT_EQ(ui.quick()->title(), "Quintaris");
    EXPECT_EQ(ui.quick()->size(), QSize(1000, 700));
    EXPECT_EQ(ui.quick()->minimumSize(), QSize(800, 500));
    EXPECT_EQ(shown_view(ui), "view_ServerInspector");
}

TEST(MainWindowRoot, ProbeMeasuresTheTerminalFontWithoutWideningTheWindow) {
    UiHarness ui;
    // A loose lower bound that holds for different fonts: 80 cells of at least 5 px each make 400
    // px.
    EXPECT_GT(ui.window.get_terminal_probe_w(), 80 * 5.0);
    EXPECT_GT(ui.window.get_terminal_probe_h(), 10.0);
    const qreal width_at_15 = ui.window.get_terminal_probe_w();
    const qreal height_at_15 = ui.window.get_terminal_probe_h();
    ui.window.set_terminal_font_size(60);
    ui.settle();
    // Going from 15 to 60 is a factor of 4; asking for 3.5 leaves room for rounding in the font's
    // metrics.
    EXPECT_GT(ui.window.get_terminal_probe_w(), width_at_15 * 3.5);
    EXPECT_GT(ui.window.get_terminal_probe_h(), height_at_15 * 3.5);
    // 80 cells at 60 px are far wider than the screen: the probe must not set the minimum size.
    EXPECT_GT(ui.window.get_terminal_probe_w(), 2000);
    EXPECT_EQ(ui.quick()->minimumSize(), QSize(800, 500));
}

TEST(MainWindowRoot, ThemeColoursTheBackgrounds) {
    UiHarness ui;
    EXPECT_EQ(ui.quick()->color(), QColor("#ffffff"));
    ui.window.theme()->set_is_dark(true);
    ui.settle();
    EXPECT_EQ(ui.quick()->color(), QColor("#161618"));
    EXPECT_EQ(ui.find("content")->property("color").value<QColor>(), QColor("#161618"));
}

TEST(MainWindowRoot, ActiveTabPicksTheSessionViewByIdRange) {
    UiHarness ui;
    // The cases sit on both sides of each boundary. Only -1 means that no tab is active; -5 still
    // counts as an RDP tab. RDP runs up to 999999, the terminal from 1000000 to 1999999, and VNC
    // from 2000000 to the largest int.
    const std::pair<int, const char *> cases[] = {
        {-1, "view_ServerInspector"},   {5, "view_RdpSessionView"},       {0, "view_RdpSessionView"},
        {-5, "view_RdpSessionView"},    {999999, "view_RdpSessionView"},  {1000000, "view_TerminalView"},
        {1999999, "view_TerminalView"}, {2000000, "view_VncSessionView"}, {2147483647, "view_VncSessionView"},
    };
    for (auto [tab, view] : cases) {
        ui.window.set_active_connection_tab(tab);
        ui.settle();
        EXPECT_EQ(shown_view(ui), view) << "tab " << tab;
    }
}

TEST(MainWindowRoot, SelectionPicksTheInspector) {
    struct Case {
        int id;
        bool folder;
        const char *protocol;
        const char *view;
    };
    // A folder gets the server inspector whatever its protocol, and so does id -1. The protocol is
    // matched with its case, so "ssh" falls back to the server inspector just as an empty one
    // does.
    const Case cases[] = {
        {4, false, "SSH", "view_SshInspector"},    {4, true, "SSH", "view_ServerInspector"},
        {4, false, "ssh", "view_ServerInspector"}, {-1, false, "VNC", "view_ServerInspector"},
        {4, false, "VNC", "view_VncInspector"},    {4, false, "RDP", "view_ServerInspector"},
        {4, false, "", "view_ServerInspector"},
    };
    UiHarness ui;
    for (const auto &c : cases) {
        ui.window.set_selected_server_id(c.id);
        ui.window.set_selected_is_folder(c.folder);
        ui.window.set_selected_protocol(c.protocol);
        ui.settle();
        EXPECT_EQ(shown_view(ui), c.view) << c.id << " " << c.folder << " " << c.protocol;
    }
}

TEST(MainWindowRoot, LeavingATabRebuildsTheInspector) {
    UiHarness ui;
    ui.window.set_selected_server_id(4);
    ui.window.set_selected_protocol("SSH");
    ui.settle();
    // value(0) gives null for an empty list, which the assertion below then reports, where
    // indexing would go out of range.
    QQuickItem *first = ui.find("view_SshInspector")->childItems().value(0);
    ASSERT_NE(first, nullptr);
    ui.window.set_active_connection_tab(1000000);
    ui.settle();
    EXPECT_EQ(shown_view(ui), "view_TerminalView");
    // The inspector is destroyed while a session is shown, not just hidden, so whatever it kept
    // only in its own items is gone on return.
    EXPECT_TRUE(ui.find("view_SshInspector")->childItems().isEmpty());
    ui.window.set_active_connection_tab(-1);
    ui.settle();
    EXPECT_EQ(shown_view(ui), "view_SshInspector");
    // Exactly one child: the rebuilt inspector does not join an older one.
    EXPECT_EQ(ui.find("view_SshInspector")->childItems().size(), 1);
}

TEST(MainWindowRoot, OverlaysStackInTheirOrderAndCoverTheWindow) {
    UiHarness ui;
    // Listed from the bottom to the top. Among siblings with equal z, Qt Quick draws later
    // children above earlier ones, so the position among the root's children stands for the
    // stacking.
    const QStringList order = {"overlay_ConnectionErrorDialog",  "overlay_HelpDialog",
                               "overlay_BackupDialog",           "overlay_DeleteFolderConfirmation",
                               "overlay_CertificateTrustDialog", "overlay_ConsentDialog"};
    for (const auto &name : order)
        EXPECT_FALSE(ui.find(name)->property("active").toBool()) << name.toStdString();

    // One trigger for each of the six overlays, so that all are open at once. A single space is
    // already enough text to open the error dialog.
    ui.window.set_connection_error(" ");
    ui.window.set_backup_mode(7);
    ui.window.set_cert_prompt_visible(true);
    ui.window.set_consent_prompt_visible(true);
    ui.quick()->setProperty("help_visible", true);
    ui.quick()->setProperty("pending_delete_id", 12);
    ui.settle();

    const auto children = ui.root_item()->childItems();
    // indexOf gives -1 for an overlay that is not a direct child of the root item. Starting at -1
    // makes the comparison fail in that case even for the first name.
    int last = -1;
    for (const auto &name : order) {
        auto *overlay = ui.find(name);
        EXPECT_TRUE(overlay->property("active").toBool()) << name.toStdString();
        EXPECT_EQ(overlay->size(), QSizeF(ui.quick()->size())) << name.toStdString();
        const int at = children.indexOf(overlay);
        EXPECT_GT(at, last) << name.toStdString();
        last = at;
    }
    // Closing the top one leaves the others in place.
    ui.window.set_cert_prompt_visible(false);
    ui.settle();
    EXPECT_FALSE(ui.find("overlay_CertificateTrustDialog")->property("active").toBool());
    EXPECT_TRUE(ui.find("overlay_ConnectionErrorDialog")->property("active").toBool());
}

TEST(MainWindowRoot, SaveFeedbackClearsOnceTheFirstTextIsOld) {
    UiHarness ui;
    QObject *timer = ui.quick()->findChild<QObject *>("save_feedback_timer");
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->property("running").toBool());

    ui.window.set_save_feedback("Saved");
    ui.settle();
    EXPECT_TRUE(timer->property("running").toBool());
    ui.window.set_save_feedback("");
    ui.settle();
    EXPECT_FALSE(timer->property("running").toBool());

    // Started before the first write, so the clock never reads less than the age of the first
    // text.
    QElapsedTimer clock;
    clock.start();
    ui.window.set_save_feedback("Saved");
    ui.settle(1000);
    ui.window.set_save_feedback("Saved");  // an equal write
    // Written about 1000 ms in. The timer must fire between 1900 and 2600 ms after the first text;
    // had this write restarted it, the text would last until at least 2900 ms and the last check
    // on it would fail.
    ui.window.set_save_feedback("Saved again");
    while (clock.elapsed() < 1900) ui.settle(20);
    // The second text is still there shortly before the first one's time is up. The short settles
    // in the loop keep the overshoot past 1900 ms small.
    EXPECT_EQ(ui.window.get_save_feedback(), "Saved again");
    while (clock.elapsed() < 2600) ui.settle(20);
    EXPECT_EQ(ui.window.get_save_feedback(), "");
    EXPECT_FALSE(timer->property("running").toBool());
}

TEST(MainWindowRoot, EveryActiveTabChangeReleasesHeldKeysOnce) {
    UiHarness ui;
    int raised = 0;
    // The count is cumulative over the whole test, so each expectation below includes the calls
    // before it.
    ui.window.on_rdp_focus_lost([&] { ++raised; });

    ui.window.set_active_connection_tab(3);
    ui.settle();
    EXPECT_EQ(raised, 1);
    ui.window.set_active_connection_tab(4);
    ui.settle();
    EXPECT_EQ(raised, 2);
    ui.window.set_active_connection_tab(4);
    ui.settle();
    EXPECT_EQ(raised, 2) << "an unchanged value raises nothing";
    ui.window.set_active_connection_tab(5);
    ui.window.set_active_connection_tab(1000000);
    ui.settle();
    EXPECT_EQ(raised, 3) << "a burst of changes raises once";
    // The last settled value is 1000000, so this pair of writes ends where it began.
    ui.window.set_active_connection_tab(1000001);
    ui.window.set_active_connection_tab(1000000);
    ui.settle();
    EXPECT_EQ(raised, 3) << "a value that came back raises nothing";
    ui.window.set_active_connection_tab(1000001);
    ui.settle();
    ui.window.set_active_connection_tab(-1);
    ui.settle();
    // Two changes, each with its own settle, add two to the 3 so far: one between terminal tabs
    // and one to no tab at all. The callback is therefore not limited to RDP tabs.
    EXPECT_EQ(raised, 5);
}

TEST(MainWindowRoot, SidebarColumnIs256WideOnlyWhileShown) {
    UiHarness ui;
    auto *sidebar = ui.find("sidebar");
    auto *content = ui.find("content");
    EXPECT_EQ(sidebar->width(), 256);
    EXPECT_EQ(sidebar->height(), 700);
    EXPECT_EQ(content->x(), 256);
    EXPECT_EQ(content->width(), 1000 - 256);
    EXPECT_EQ(ui.find("tab_bar")->height(), 48);
    EXPECT_EQ(ui.find("main_area")->height(), 700 - 48);

    ui.window.set_sidebar_visible(false);
    ui.settle();
    EXPECT_EQ(sidebar->width(), 0);
    EXPECT_EQ(content->x(), 0);
    EXPECT_EQ(content->width(), 1000);
    // Hiding unloads the sidebar's body, while the sidebar item itself stays, which is why the
    // pointers fetched at the start remain usable below.
    EXPECT_FALSE(ui.find("sidebar_body")->property("active").toBool());

    ui.window.set_sidebar_visible(true);
    ui.settle();
    EXPECT_EQ(sidebar->width(), 256);
    EXPECT_TRUE(ui.find("sidebar_body")->property("active").toBool());
}

TEST(MainWindowRoot, MicrophoneIndicatorOnlyForAnRdpTab) {
    UiHarness ui;
    // Stays on through all the cases, so only the tab id decides whether the indicator shows.
    ui.window.set_session_mic_active(true);
    const std::pair<int, bool> cases[] = {
        {3, true}, {-1, false}, {1000000, false}, {2000000, false}, {999999, true}};
    for (auto [tab, shown] : cases) {
        ui.window.set_active_connection_tab(tab);
        ui.settle();
        EXPECT_EQ(ui.find("mic_indicator")->property("active").toBool(), shown) << tab;
    }
    // The last case left RDP tab 999999 active, so it is the cleared flag that takes the indicator
    // away here.
    ui.window.set_session_mic_active(false);
    ui.settle();
    EXPECT_FALSE(ui.find("mic_indicator")->property("active").toBool());
}
