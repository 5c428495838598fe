#include <signal.h>
#include <unistd.h>
#include <QClipboard>

#include <fstream>
#include <sstream>

#include "ssh_tab_fixture.h"

namespace app::sessions::ssh {
namespace {

// One SSH tab at a prompt, in a known area: 100 x 30 cells of 8 x 16.
class SshTerminal : public SshTabTest {
protected:
    void SetUp() override {
        SshTabTest::SetUp();
        window_->set_terminal_area(QSizeF(800, 480));
        window_->invoke_connect_ssh(add_entry(QStringLiteral("term")), QStringLiteral("127.0.0.1"),
                                    QString::number(server().port()), QStringLiteral("root"), {}, {}, {},
                                    false);
        ASSERT_TRUE(wait_prompt()) << screen_text().toStdString();
        // A plain prompt, so lines are easy to find.
        type("PS1='$ '; clear\r");
        ASSERT_TRUE(pump_until([&] { return screen().front() == "$"; })) << screen_text().toStdString();
    }
};

TEST_F(SshTerminal, RowSlotsAreReusedAndOnlyChangedRunsAreUploaded) {
    ASSERT_TRUE(run("seq 1 40 | sed s/^/line-/", "line-40"));
    const auto rows = window_->terminal_rows_rows();
    ASSERT_EQ(rows.size(), 30u);
    std::vector<int> changes(rows.size());
    QObject counting;  // ends the connections before `changes` goes
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto count = [&changes, i] { ++changes[i]; };
        QObject::connect(rows[i].runs.get(), &QAbstractItemModel::dataChanged, &counting, count);
        QObject::connect(rows[i].runs.get(), &QAbstractItemModel::rowsInserted, &counting, count);
        QObject::connect(rows[i].runs.get(), &QAbstractItemModel::rowsRemoved, &counting, count);
    }
    // One more line scrolls the full screen by one: every slot moves, few are rewritten.
    ASSERT_TRUE(run("echo line-$((40+1))", "line-41"));
    EXPECT_EQ(window_->terminal_rows_rows(), rows);
    int rewritten = 0;
    for (int count : changes) rewritten += count ? 1 : 0;
    EXPECT_LE(rewritten, 4);
    EXPECT_TRUE(screen_text().contains("line-39\nline-40\n")) << screen_text().toStdString();
}

TEST_F(SshTerminal, WheelScrollsTheHistoryAndTypingReturnsToTheLiveScreen) {
    // The second line comes while the view is scrolled back.
    ASSERT_TRUE(run("seq 1 100 | sed s/^/n/; sleep 2; echo n$((100+1))", "n100"));
    const auto live = screen();
    window_->invoke_ssh_wheel(20 * 10, false, 10, 10);
    EXPECT_EQ(window_->get_terminal_scroll_offset(), 10);
    EXPECT_FALSE(window_->get_terminal_cursor_visible());
    EXPECT_GT(window_->get_terminal_scroll_history(), 60);
    const auto back = screen();
    EXPECT_EQ(back.back(), live[live.size() - 11]);
    // Output while scrolled back keeps the same lines in view.
    ASSERT_TRUE(pump_until([&] { return window_->get_terminal_scroll_offset() > 10; }, 10s));
    EXPECT_EQ(screen(), back);
    window_->invoke_ssh_wheel(-20 * 1000, false, 10, 10);
    EXPECT_EQ(window_->get_terminal_scroll_offset(), 0);
    EXPECT_TRUE(window_->get_terminal_cursor_visible());
    EXPECT_TRUE(screen_text().contains("\nn101\n")) << screen_text().toStdString();

    window_->invoke_ssh_wheel(20 * 5, false, 10, 10);
    ASSERT_EQ(window_->get_terminal_scroll_offset(), 5);
    type(" ");
    EXPECT_EQ(window_->get_terminal_scroll_offset(), 0);
    EXPECT_TRUE(screen_text().contains("\nn101\n")) << screen_text().toStdString();
}

TEST_F(SshTerminal, SwitchingToTheAlternateScreenWhileScrolledBackShowsItWhole) {
    ASSERT_TRUE(run("seq 1 100 | sed s/^/n/", "n100"));
    type("sleep 1; printf '\\033[?1049h\\033[2J\\033[HALT-SCREEN'; sleep 30\r");
    window_->invoke_ssh_wheel(20 * 40, false, 10, 10);
    ASSERT_GT(window_->get_terminal_scroll_offset(), 0);
    // The switch is drawn whole: the first frame that shows the alternate screen shows no row of the
    // history, however busy the machine (output is otherwise drawn a frame's share at a time).
    ASSERT_TRUE(shows("ALT-SCREEN")) << screen_text().toStdString();
    std::vector<QString> alternate(screen().size());
    alternate.front() = "ALT-SCREEN";
    EXPECT_EQ(screen(), alternate) << screen_text().toStdString();
    EXPECT_EQ(window_->get_terminal_scroll_offset(), 0);
}

TEST_F(SshTerminal, WheelOnTheAlternateScreenSendsMouseReportsOrArrowKeys) {
    // The remote program asks for mouse reports and shows in hex what it reads.
    type(
        "printf '\\033[?1049h\\033[?1000h'; stty raw -echo; echo READY$((1+1)); head -c 18 | od -An -tx1 | "
        "tr -d ' \\n'; echo\r");
    ASSERT_TRUE(shows("READY2"));
    window_->invoke_ssh_wheel(0, false, 0, 0);
    window_->invoke_ssh_wheel(60, false, 3, 2);
    EXPECT_TRUE(
        shows("1b5b4d602121"
              "1b5b4d602121"
              "1b5b4d602121"))
        << screen_text().toStdString();
    // Without mouse reports a turn down is Down Arrow presses.
    type("printf '\\033[?1000l'; echo READY$((2+1)); head -c 9 | od -An -tx1 | tr -d ' \\n'; echo\r");
    ASSERT_TRUE(shows("READY3"));
    window_->invoke_ssh_wheel(-60, false, 3, 2);
    EXPECT_TRUE(
        shows("1b5b42"
              "1b5b42"
              "1b5b42"))
        << screen_text().toStdString();
}

TEST_F(SshTerminal, ClicksAndDragsSelectAndCopyPutsTheTextOnTheClipboard) {
    ASSERT_TRUE(run("echo alpha beta-gamma delta", "delta\n$"));
    const auto lines = screen();
    const int row = int(std::find(lines.begin(), lines.end(), "alpha beta-gamma delta") - lines.begin());
    ASSERT_LT(row, int(lines.size()));
    const double y = row * 16 + 8;
    // A press and a drag to another cell select the characters between.
    window_->invoke_ssh_mouse_down(8 * 6 + 1, y);
    window_->invoke_ssh_mouse_drag(8 * 6 + 1, y);
    EXPECT_TRUE(window_->terminal_selection_rows().empty());
    window_->invoke_ssh_mouse_drag(8 * 9 + 1, y);
    window_->invoke_ssh_mouse_up();
    ASSERT_EQ(window_->terminal_selection_rows().size(), 1u);
    EXPECT_EQ(window_->terminal_selection_rows()[0], (SelRect{6, 4, row}));
    QGuiApplication::clipboard()->setText(QStringLiteral("unchanged"));
    window_->invoke_ssh_copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "beta");

    // A second press on the same cell selects the word, a third the line.
    window_->invoke_ssh_mouse_down(8 * 8 + 1, y);
    window_->invoke_ssh_mouse_down(8 * 8 + 1, y);
    window_->invoke_ssh_copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "beta-gamma");
    window_->invoke_ssh_mouse_down(8 * 8 + 1, y);
    window_->invoke_ssh_copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "alpha beta-gamma delta");
    window_->invoke_ssh_mouse_down(8 * 8 + 1, y);
    EXPECT_TRUE(window_->terminal_selection_rows().empty());

    // Typing drops the selection.
    window_->invoke_ssh_mouse_down(8 * 8 + 1, y);
    window_->invoke_ssh_mouse_down(8 * 8 + 1, y);
    ASSERT_FALSE(window_->terminal_selection_rows().empty());
    type(" ");
    EXPECT_TRUE(window_->terminal_selection_rows().empty());
}

TEST_F(SshTerminal, PasteGoesThroughTheBracketedPasteRule) {
    // With bracketed paste on, the remote program reads the markers around the text and no
    // control character of the clipboard reaches it.
    type(
        "printf '\\033[?2004h'; stty raw -echo; echo READY$((1+1)); head -c 16 | od -An -c | tr -s ' ' | "
        "tr -d '\\n'; echo\r");
    ASSERT_TRUE(shows("READY2"));
    QGuiApplication::clipboard()->setText(
        QString::fromUtf8("ab\x03\x1b"
                          "c\n"));
    window_->invoke_ssh_paste();
    EXPECT_TRUE(shows(" 033 [ 2 0 0 ~ a b c \\r 033 [ 2 0 1 ~")) << screen_text().toStdString();
}

TEST_F(SshTerminal, AFullInputQueueIsReportedAndClearedByTheNextAcceptedKey) {
    const auto children = children_named("ssh");
    ASSERT_EQ(children.size(), 1u);
    const pid_t ssh = children[0];
    ::kill(ssh, SIGSTOP);  // ssh stops reading what is typed
    const QString backing_up =
        "Input is backing up: the remote is not reading. Keystrokes are not being dropped silently.";
    // The pseudo-terminal takes tens of kilobytes before its writes block, then the queue fills.
    for (int i = 0; i < 200000 && window_->get_terminal_banner() != backing_up; ++i) type("#");
    EXPECT_EQ(window_->get_terminal_banner(), backing_up);
    // More chunks than the queue ever holds: some are refused whatever the writer manages.
    QGuiApplication::clipboard()->setText(QString(4100 * 4096, 'p'));
    window_->invoke_ssh_paste();
    EXPECT_EQ(window_->get_terminal_banner(),
              "Paste was too large for the remote to keep up; part of it was not sent.");
    ::kill(ssh, SIGCONT);
    // The queued paste (megabytes) drains through ssh first: slow on a loaded machine.
    EXPECT_TRUE(pump_until(
        [&] {
            type("#");
            return window_->get_terminal_banner().isEmpty();
        },
        120s));
}

TEST_F(SshTerminal, ZoomFollowsTheProbeAndResizesTheTerminal) {
    ASSERT_TRUE(run("stty size | tr ' ' x", "30x100"));
    window_->invoke_ssh_wheel(0, true, 0, 0);  // no movement: no zoom step
    EXPECT_EQ(window_->get_terminal_font_size(), 15);
    window_->invoke_ssh_wheel(120, true, 0, 0);
    EXPECT_EQ(window_->get_terminal_font_size(), 16);
    // The window's probe text grows with the font: the grid follows.
    window_->set_terminal_probe_w(80 * 10);
    window_->set_terminal_probe_h(20);
    EXPECT_EQ(window_->terminal_rows_rows().size(), 24u);
    EXPECT_TRUE(run("stty size | tr ' ' x", "24x80")) << screen_text().toStdString();
    // Back to the normal size from two steps away on either side, where no single step would.
    window_->invoke_ssh_zoom(1);
    EXPECT_EQ(window_->get_terminal_font_size(), 17);
    window_->invoke_ssh_zoom(0);
    EXPECT_EQ(window_->get_terminal_font_size(), 15);
    window_->invoke_ssh_zoom(-1);
    window_->invoke_ssh_zoom(-1);
    EXPECT_EQ(window_->get_terminal_font_size(), 13);
    window_->invoke_ssh_zoom(0);
    EXPECT_EQ(window_->get_terminal_font_size(), 15);
    for (int i = 0; i < 30; ++i) window_->invoke_ssh_zoom(1);
    EXPECT_EQ(window_->get_terminal_font_size(), 32);
}

TEST_F(SshTerminal, TabsSwitchAndCloseWithoutDisturbingEachOther) {
    window_->invoke_connect_ssh(add_entry(QStringLiteral("second")), QStringLiteral("127.0.0.1"),
                                QString::number(server().port()), QStringLiteral("root"), {}, {}, {}, false);
    EXPECT_EQ(window_->get_active_connection_tab(), 1000001);
    type("PS1='2> '\r");
    ASSERT_TRUE(shows("2>"));
    // The first tab was hidden while the area shrank: it takes the new grid when it is shown.
    window_->set_terminal_area(QSizeF(800, 320));
    EXPECT_EQ(window_->terminal_rows_rows().size(), 20u);
    window_->invoke_switch_ssh_tab(1000000);
    EXPECT_EQ(window_->get_active_connection_tab(), 1000000);
    EXPECT_EQ(window_->terminal_rows_rows().size(), 20u);
    EXPECT_TRUE(run("stty size | tr ' ' x", "20x100"));
    EXPECT_FALSE(screen_text().contains("2>"));
    window_->invoke_close_ssh_tab(1000001);
    EXPECT_EQ(window_->get_active_connection_tab(), 1000000);
    ASSERT_EQ(window_->ssh_tabs_rows().size(), 1u);
    window_->invoke_close_ssh_tab(1000000);
    EXPECT_EQ(window_->get_active_connection_tab(), -1);
    EXPECT_TRUE(window_->ssh_tabs_rows().empty());
}

}  // namespace
}  // namespace app::sessions::ssh
