// An SSH connection made in the sidebar and connected with the inspector's values against a real
// sshd: the host-key question, typed commands, resizing, zoom, copy and paste and full-screen
// programs, all read back from what the terminal view draws.
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QWheelEvent>

#include <filesystem>
#include <fstream>
#include <future>

#include "app/sessions/ssh/session.h"
#include "app/tree/tree.h"
#include "common/log.h"
#include "db/database.h"
#include "peers/sshd.h"
#include "peers/x_clipboard.h"
#include "peers/x_keys.h"
#include "ui_harness.h"

namespace {

using namespace std::chrono_literals;

class NoFilePicker : public app::FilePicker {
public:
    void choose(MainWindow &, const QString &, const std::optional<std::filesystem::path> &,
                Answer answer) override {
        answer(std::nullopt);
    }
};

class TerminalEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        home_.use();
        common::log::init();
        ui_ = std::make_unique<UiHarness>();
        auto opened = db::Database::open();
        ASSERT_TRUE(opened) << opened.error().joined();
        store_ = std::make_shared<db::SharedStore>(std::move(opened).value());
        app::tree::wire(ui_->window, store_);
        app::sessions::ssh::wire(ui_->window, store_, std::make_shared<NoFilePicker>());
        sshd_ = std::make_unique<peers::Sshd>(home_.authorized_keys());
    }
    void TearDown() override { ui_.reset(); }

    UiHarness &ui() { return *ui_; }

    template <class F>
    bool pump_until(F done, std::chrono::milliseconds limit = 30s) {
        return peers::wait_until(std::move(done), limit, [this] { ui().settle(20); });
    }

    QQuickItem *terminal() const {
        QQuickItem *loader = ui_->find("view_TerminalView");
        return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
    }

    // The lines the view draws, read from its row elements.
    std::vector<QString> lines() const {
        QQuickItem *view = terminal();
        if (!view) return {};
        const double h = view->property("cell_height").toDouble();
        std::vector<QString> out(std::size_t(std::floor(view->height() / h)));
        for (QQuickItem *row : ui_->find_all("terminal_row", view)) {
            const int at = int(std::lround(row->mapToItem(view, QPointF()).y() / h));
            if (at >= 0 && std::size_t(at) < out.size())
                out[std::size_t(at)] = row->property("text").toString();
        }
        return out;
    }
    QString text() const {
        QString all;
        for (const auto &line : lines()) all += line + '\n';
        return all;
    }
    bool shows(const QString &wanted, std::chrono::milliseconds limit = 30s) {
        return pump_until([&] { return text().contains(wanted); }, limit);
    }
    bool at_prompt(std::chrono::milliseconds limit = 30s) {
        return pump_until(
            [&] {
                const auto all = lines();
                for (auto line = all.rbegin(); line != all.rend(); ++line)
                    if (!line->trimmed().isEmpty()) return line->trimmed().endsWith('#');
                return false;
            },
            limit);
    }
    // Types as a person would, key by key into the window.
    void type(const QString &keys) {
        for (QChar c : keys) {
            if (c == '\r')
                QTest::keyClick(ui().quick(), Qt::Key_Return);
            else
                QTest::keyClick(ui().quick(), c.toLatin1());
        }
        ui().settle();
    }
    void run(const QString &command) { type(command + "\r"); }

    // A new SSH connection from the sidebar, connected with the values the inspector passes.
    void connect_new_entry(const QString &port = {}, const QString &jump = {}, const QString &user = "root") {
        const int id = ui().new_connection("Lab shell", "SSH");
        ASSERT_GT(id, 0);
        EXPECT_EQ(ui().window.get_server_port(), "22");
        ui().window.invoke_connect_ssh(id, QStringLiteral("127.0.0.1"),
                                       port.isEmpty() ? QString::number(sshd_->port()) : port, user, {}, jump,
                                       QStringLiteral("30"), false);
        ASSERT_TRUE(pump_until([&] { return terminal() != nullptr; }));
    }
    // The last "ROWSxCOLS" the remote printed (`stty size | tr ' ' x`), or 0x0.
    std::pair<int, int> size_of() const {
        const QRegularExpression size("^([0-9]+)x([0-9]+)$");
        const auto all = lines();
        for (auto line = all.rbegin(); line != all.rend(); ++line)
            if (const auto match = size.match(*line); match.hasMatch())
                return std::make_pair(match.captured(1).toInt(), match.captured(2).toInt());
        return std::make_pair(0, 0);
    }
    QString banner() const {
        QQuickItem *shown = ui_->find("banner_text");
        return shown ? shown->property("text").toString() : QString();
    }
    // Runs the window for a while, as a person who takes their time.
    void linger(std::chrono::milliseconds time) {
        pump_until([] { return false; }, time);
    }

    void screenshot(const QString &name) {
        const QString dir = qEnvironmentVariable("QUINTARIS_SCREENSHOT_DIR");
        if (dir.isEmpty()) return;
        ui().settle(300);
        EXPECT_TRUE(ui().grab().save(QDir(dir).filePath(name))) << name.toStdString();
    }

    peers::SshClientHome home_;
    std::unique_ptr<UiHarness> ui_;
    db::Store store_;
    std::unique_ptr<peers::Sshd> sshd_;
};

TEST_F(TerminalEndToEnd, TypedKeysAnswerTheHostKeyRunCommandsAndFollowResizeAndZoom) {
    connect_new_entry();
    ASSERT_TRUE(shows("continue connecting")) << text().toStdString();
    EXPECT_EQ(ui().window.ssh_tabs_rows().at(0).name, "Lab shell");
    // ssh discards what was typed before it reads the answer: a person answers again when asked.
    type("yes\r");
    if (pump_until([&] { return text().contains("Please type"); }, 1s)) type("yes\r");
    ASSERT_TRUE(at_prompt()) << text().toStdString();
    run("PS1='# '; clear");
    run("echo typed-$((6*7))");
    EXPECT_TRUE(shows("typed-42"));

    // The grid follows the view: a taller window gives more rows.
    run("stty size | tr ' ' x");
    ASSERT_TRUE(pump_until([&] { return size_of().first > 0; })) << text().toStdString();
    const auto before = size_of();
    const double cell_h = terminal()->property("cell_height").toDouble();
    EXPECT_EQ(before.first, int(terminal()->height() / cell_h));
    ui().quick()->resize(ui().quick()->width(), ui().quick()->height() + 200);
    ui().settle(100);
    run("clear; stty size | tr ' ' x");
    ASSERT_TRUE(pump_until([&] { return size_of().first > before.first; })) << text().toStdString();

    // Zoom makes the cell larger and the grid smaller, on the view and on the remote side alike.
    const auto grown = size_of();
    QTest::keyClick(ui().quick(), Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(ui().quick(), Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
    ui().settle(100);
    EXPECT_EQ(ui().window.get_terminal_font_size(), 17);
    EXPECT_GT(terminal()->property("cell_height").toDouble(), cell_h);
    run("clear; stty size | tr ' ' x");
    ASSERT_TRUE(pump_until([&] { return size_of().first < grown.first && size_of().first > 0; }))
        << text().toStdString();
    const auto zoomed = size_of();
    EXPECT_EQ(zoomed.first, int(terminal()->height() / terminal()->property("cell_height").toDouble()));
    EXPECT_EQ(zoomed.second, int(terminal()->width() / terminal()->property("cell_width").toDouble()));

    // A drag selects, Ctrl+Shift+C copies, Ctrl+Shift+V pastes into the remote shell.
    run("clear; echo copy-$((1+1))-me");
    ASSERT_TRUE(shows("copy-2-me"));
    const auto all = lines();
    const int row = int(std::find(all.begin(), all.end(), "copy-2-me") - all.begin());
    ASSERT_LT(row, int(all.size()));
    const double w = terminal()->property("cell_width").toDouble(),
                 h = terminal()->property("cell_height").toDouble();
    const QPoint origin = terminal()->mapToScene(QPointF()).toPoint();
    const QPoint from = origin + QPoint(int(0.5 * w), int((row + 0.5) * h));
    const QPoint to = origin + QPoint(int(8.5 * w), int((row + 0.5) * h));
    QTest::mousePress(ui().quick(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(ui().quick(), to);
    QTest::mouseRelease(ui().quick(), Qt::LeftButton, Qt::NoModifier, to);
    ui().settle();
    EXPECT_FALSE(ui().find_all("selection_rect").isEmpty());
    QTest::keyClick(ui().quick(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "copy-2-me");
    type("echo ");
    QTest::keyClick(ui().quick(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    type("-pasted\r");
    EXPECT_TRUE(shows("\ncopy-2-me-pasted\n")) << text().toStdString();
    screenshot("ssh-session-light.png");

    run("exit");
    EXPECT_TRUE(pump_until([&] { return banner().startsWith("Session ended (exit code 0)"); }));
}

// ssh starts on a terminal of the view's grid: its first question is drawn at the view's width, not
// wrapped at 80 columns and redrawn once the view tells its size.
TEST_F(TerminalEndToEnd, TheFirstQuestionIsDrawnAtTheViewsWidth) {
    const double cell_w = ui().window.get_terminal_probe_w() / 80;
    ASSERT_GT(cell_w, 1);
    const double area_left = ui().find("view_TerminalView")->mapToScene(QPointF()).x();
    ui().quick()->resize(int(std::ceil(area_left + 126.5 * cell_w)), ui().quick()->height());
    ui().settle(100);
    connect_new_entry();
    const QString port = QString::number(sshd_->port());
    const QString first = "The authenticity of host '[127.0.0.1]:" + port + " ([127.0.0.1]:" + port +
                          ")' can't be established.";
    ASSERT_GT(first.size(), 80);
    ASSERT_TRUE(shows("continue connecting")) << text().toStdString();
    const auto all = lines();
    EXPECT_NE(std::find(all.begin(), all.end(), first), all.end()) << text().toStdString();
    screenshot("ssh-first-question-wide.png");
    type("yes\r");
    if (pump_until([&] { return text().contains("Please type"); }, 1s)) type("yes\r");
    ASSERT_TRUE(at_prompt()) << text().toStdString();
    run("stty size | tr ' ' x");
    ASSERT_TRUE(pump_until([&] { return size_of().first > 0; })) << text().toStdString();
    EXPECT_EQ(
        size_of(),
        std::make_pair(int(terminal()->height() / terminal()->property("cell_height").toDouble()), 126));
}

// A jump host's questions, each answered after longer than a silent server is given, never end the
// tab; a silent server behind the jump host does, within the short limit, both when the jump host
// asked nothing and once it has gone on after its password was answered, and the Enter that comes
// as its end is shown does not reconnect it.
TEST_F(TerminalEndToEnd, AJumpHostLoginTakesTheUsersTimeAndASilentServerBehindItEnds) {
    constexpr auto NO_ANSWER = 4s;
    constexpr auto NOT_GONE_ON = 15s;
    app::sessions::ssh::wire(ui().window, store_, std::make_shared<NoFilePicker>(),
                             ::ssh::session::LoginLimits{NO_ANSWER, NOT_GONE_ON});
    // The client home's own bound would end the target's wait for its banner while the jump host
    // asks: only the program's applies here.
    home_.add_config("ConnectTimeout 0");
    home_.trust(*sshd_);
    peers::LocalUser user;
    const auto no_keys = home_.home() / "no_keys";
    std::ofstream(no_keys) << "";
    peers::Sshd jump(no_keys, peers::SshdOptions{true});  // asks its host-key question and a password
    const QString hop = QString::fromStdString(user.name()) + "@127.0.0.1:" + QString::number(jump.port());
    connect_new_entry({}, hop);

    ASSERT_TRUE(shows("continue connecting")) << text().toStdString();
    linger(NO_ANSWER + 1s);
    type("yes\r");
    if (pump_until([&] { return text().contains("Please type"); }, 1s)) type("yes\r");
    ASSERT_TRUE(shows("password:")) << text().toStdString();
    linger(NO_ANSWER + 1s);
    type(QString::fromStdString(user.password()) + "\r");
    if (pump_until([&] { return text().contains("try again"); }, 1s))
        type(QString::fromStdString(user.password()) + "\r");
    ASSERT_TRUE(at_prompt()) << text().toStdString() << banner().toStdString();
    run("echo via-$((6*7))");
    EXPECT_TRUE(shows("via-42"));
    EXPECT_EQ(ui().window.ssh_tabs_rows().at(0).status, "connected");
    run("exit");
    ASSERT_TRUE(pump_until([&] { return banner().startsWith("Session ended (exit code 0)"); }));

    // The same jump host, passed with the key this time, in front of a server that never says a word.
    const peers::LoopbackListener silent = peers::listen_on_loopback(8);
    const auto started = std::chrono::steady_clock::now();
    connect_new_entry(QString::number(silent.port), "root@127.0.0.1:" + QString::number(sshd_->port()));
    const QString unanswered = QStringLiteral(
        "Session ended (no answer from the server within 4 s). Press Enter to reconnect, or close this tab.");
    ASSERT_TRUE(pump_until([&] { return banner() == unanswered; }, 20s)) << banner().toStdString();
    screenshot("ssh-no-answer.png");
    EXPECT_GE(std::chrono::steady_clock::now() - started, NO_ANSWER);
    type("\r");
    EXPECT_EQ(banner(), unanswered) << "an Enter pressed before the banner showed reconnects nothing";
    linger(600ms);
    type("\r");
    EXPECT_EQ(banner(), "");
    EXPECT_EQ(ui().window.ssh_tabs_rows().at(1).status, "connecting");

    // The jump host with its password again, in front of the same silent server: the jump host went
    // on, the server behind it was asked nothing.
    connect_new_entry(QString::number(silent.port), hop);
    ASSERT_TRUE(shows("password:")) << text().toStdString();
    const auto answered = std::chrono::steady_clock::now();
    type(QString::fromStdString(user.password()) + "\r");
    if (pump_until([&] { return text().contains("try again"); }, 1s))
        type(QString::fromStdString(user.password()) + "\r");
    ASSERT_TRUE(pump_until([&] { return banner() == unanswered; }, 60s)) << banner().toStdString();
    EXPECT_GE(std::chrono::steady_clock::now() - answered, NO_ANSWER);
    ::close(silent.fd);
}

// A jump host whose banner does not end its line and that asks its password, in front of a server
// that never says a word, at the program's own limits: the tab ends as for a server that shows
// nothing, 20 s after the jump host has gone on.
TEST_F(TerminalEndToEnd, ASilentServerBehindAJumpHostThatAskedEndsAsOneThatShowsNothing) {
    home_.add_config("ConnectTimeout 0");
    peers::LocalUser user;
    const auto no_keys = home_.home() / "no_keys";
    std::ofstream(no_keys) << "";
    peers::SshdOptions options;
    options.password_login = true;
    options.banner = "Authorized use only. Press on";
    peers::Sshd jump(no_keys, options);
    home_.trust(jump);
    const peers::LoopbackListener silent = peers::listen_on_loopback(8);
    connect_new_entry(QString::number(silent.port),
                      QString::fromStdString(user.name()) + "@127.0.0.1:" + QString::number(jump.port()));
    // ssh writes its prompt over the banner's row.
    ASSERT_TRUE(shows("password:")) << text().toStdString();
    const auto answered = std::chrono::steady_clock::now();
    type(QString::fromStdString(user.password()) + "\r");
    if (pump_until([&] { return text().contains("try again"); }, 1s))
        type(QString::fromStdString(user.password()) + "\r");
    const QString unanswered = QStringLiteral(
        "Session ended (no answer from the server within 20 s). Press Enter to reconnect, or close this "
        "tab.");
    ASSERT_TRUE(pump_until([&] { return banner() == unanswered; }, 90s)) << banner().toStdString();
    EXPECT_GE(std::chrono::steady_clock::now() - answered, ::ssh::session::LoginLimits{}.silent);
    EXPECT_EQ(ui().window.ssh_tabs_rows().at(0).status, "ended");
    screenshot("ssh-no-answer-behind-jump-host.png");
    ::close(silent.fd);
}

// A push sign-in as a person meets it, at the program's own limits: the option typed where it is
// asked, then an approval on the phone that takes longer than a server that asks nothing is
// given. The tab waits for it, says nothing meanwhile, and logs in.
TEST_F(TerminalEndToEnd, APushSignInWaitsForItsApproval) {
    const auto no_keys = home_.home() / "no_keys";
    std::ofstream(no_keys) << "";
    peers::SshdOptions options;
    options.question = peers::PamQuestion{"Passcode or option (1-2): ", "1", 30s};
    sshd_ = std::make_unique<peers::Sshd>(no_keys, options);
    home_.trust(*sshd_);
    connect_new_entry();
    ASSERT_TRUE(shows("Passcode or option (1-2):")) << text().toStdString();
    type("1\r");
    const auto answered = std::chrono::steady_clock::now();
    // Past the limit of a server that has asked nothing.
    linger(::ssh::session::LoginLimits{}.silent + 2s);
    EXPECT_EQ(banner(), "");
    EXPECT_EQ(ui().window.ssh_tabs_rows().at(0).status, "connected");
    screenshot("ssh-push-approval-waiting.png");
    ASSERT_TRUE(at_prompt(90s)) << text().toStdString() << banner().toStdString();
    EXPECT_GE(std::chrono::steady_clock::now() - answered, 30s);
    run("echo approved-$((6*7))");
    EXPECT_TRUE(shows("approved-42"));
}

// Ideographs, emoji and a letter the main face lacks, the cursor on a wide character, and the lines
// a shrinking window moves into the history, also once the session has ended.
TEST_F(TerminalEndToEnd, WideAndFallbackCharactersAndShrinkingKeepsTheLines) {
    home_.trust(*sshd_);
    connect_new_entry();
    ASSERT_TRUE(at_prompt()) << text().toStdString();
    // Octal bytes of UTF-8, as the keyboard types only ASCII here: 日本語四五, 😀 and ǅ.
    const QString ideographs = "\\346\\227\\245\\346\\234\\254\\350\\252\\236\\345\\233\\233\\344\\272\\224";
    const QString emoji = "\\360\\237\\230\\200";
    const QString letter = "\\307\\205";
    run("PS1='# '; clear; printf '|0123456789|\\n|" + ideographs + "|\\n|" + emoji.repeated(5) + "|\\n|" +
        letter.repeated(10) + "|\\nmy_file_\\346\\227\\245\\346\\234\\254.txt\\n'");
    ASSERT_TRUE(shows("my_file_")) << text().toStdString();
    ASSERT_TRUE(at_prompt());
    screenshot("ssh-wide-characters.png");
    // The bars of each line are drawn as those of the first: at the same cells, on one baseline.
    const auto all = lines();
    const int top = int(std::find(all.begin(), all.end(), "|0123456789|") - all.begin());
    ASSERT_LT(top + 3, int(all.size())) << text().toStdString();
    const double w = terminal()->property("cell_width").toDouble(),
                 h = terminal()->property("cell_height").toDouble();
    const QImage shot = ui().grab();
    const QPointF origin = terminal()->mapToScene(QPointF());
    const auto middle = [&](int col, int row) {
        const double ratio = shot.devicePixelRatio();
        return shot.copy(
            QRectF((origin + QPointF((col + 0.25) * w, row * h)) * ratio, QSizeF(w / 2, h) * ratio).toRect());
    };
    for (int row = top + 1; row <= top + 3; ++row)
        for (const int col : {0, 11}) EXPECT_TRUE(middle(col, row) == middle(col, top)) << row << " " << col;

    // The cursor on 本 covers both its cells.
    run("printf '\\346\\234\\254\\r'; read line");
    ASSERT_TRUE(pump_until([&] { return ui().window.get_terminal_cursor_cols() == 2; }));
    EXPECT_DOUBLE_EQ(ui().find("terminal_cursor")->width(), 2 * w);
    type("\r");
    ASSERT_TRUE(at_prompt());
    EXPECT_EQ(ui().window.get_terminal_cursor_cols(), 1);

    // Shrinking keeps the cursor's line in view; the lines above it move into the history, where
    // the wheel finds them.
    run("clear; seq 1 5");
    ASSERT_TRUE(shows("1\n2\n3\n4\n5\n#\n")) << text().toStdString();
    const auto shrink = [&] {
        ui().quick()->resize(ui().quick()->width(), ui().quick()->height() - 150);
        ui().settle(100);
    };
    const auto scroll_back = [&] {
        const QPoint at = terminal()->mapToScene(QPointF(20, 20)).toPoint();
        QWheelEvent wheel(at, ui().quick()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(ui().quick(), &wheel);
        ui().settle(100);
    };
    shrink();
    EXPECT_TRUE(text().startsWith("#")) << text().toStdString();
    scroll_back();
    EXPECT_TRUE(text().startsWith("1\n2\n3\n4\n5\n#\n")) << text().toStdString();

    // So do an ended tab's lines.
    run("clear; exit");
    ASSERT_TRUE(pump_until([&] { return ui().find("banner_text") != nullptr; }));
    ASSERT_TRUE(shows("closed")) << text().toStdString();
    shrink();
    EXPECT_FALSE(text().contains("closed")) << text().toStdString();
    scroll_back();
    EXPECT_TRUE(text().contains("closed")) << text().toStdString();
}

// Line drawing around a saved and restored cursor, as vttest draws its boxes: the restore brings
// back the character set selected when the cursor was saved, by designation (ESC 7 / ESC 8) and by
// shift (CSI s / CSI u).
TEST_F(TerminalEndToEnd, RestoringTheCursorBringsBackTheLineDrawingSet) {
    home_.trust(*sshd_);
    connect_new_entry();
    ASSERT_TRUE(at_prompt()) << text().toStdString();
    run("PS1='# '; clear; printf '\\017\\033(B\\033)B'; "
        "printf 'A\\033(0qq\\0337\\033(B\\0338qq\\033(B|\\n'; "
        "printf 'B\\033)0\\016qq\\033[s\\017\\033[uqq\\017|\\n'");
    ASSERT_TRUE(shows("B────|")) << text().toStdString();
    ASSERT_TRUE(at_prompt());
    screenshot("ssh-saved-cursor-line-drawing.png");
    EXPECT_TRUE(text().startsWith("A────|\nB────|\n#")) << text().toStdString();
}

// What an input method is composing is drawn at the cursor, over what the remote shows there, with
// the cursor where the input method puts it, a wide character over two cells; nothing of it reaches
// the remote until the input method commits its text.
TEST_F(TerminalEndToEnd, AnInputMethodsTextIsDrawnAtTheCursorUntilItIsCommitted) {
    home_.trust(*sshd_);
    connect_new_entry();
    ASSERT_TRUE(at_prompt()) << text().toStdString();
    run("export LC_ALL=C.UTF-8; PS1='# '; clear");
    // The cursor before text of the line: the input method's text covers it.
    type("abcdefgh");
    QTest::keyClick(ui().quick(), Qt::Key_Home);
    ASSERT_TRUE(pump_until([&] {
        return text().startsWith("# abcdefgh\n") && ui().window.get_terminal_cursor_col() == 2;
    })) << text().toStdString();

    QObject *focus = QGuiApplication::focusObject();
    ASSERT_EQ(focus, ui().find("terminal_focus", terminal()));
    QQuickItem *preedit = ui().find("terminal_preedit", terminal());
    QQuickItem *cursor = ui().find("terminal_cursor", terminal());
    ASSERT_TRUE(preedit && cursor);
    EXPECT_FALSE(preedit->isVisible());
    const double w = terminal()->property("cell_width").toDouble(),
                 h = terminal()->property("cell_height").toDouble();
    const auto compose = [&](const QString &composing, int cursor_at, const QString &commit = {}) {
        QInputMethodEvent event(composing, {{QInputMethodEvent::Cursor, cursor_at, 1, {}}});
        event.setCommitString(commit);
        QCoreApplication::sendEvent(focus, &event);
        ui().settle();
    };
    const struct {
        QString composing;
        int cursor_at;
        int cursor_cells;
    } steps[] = {{"zhong", 5, 5}, {"zho", 1, 1}, {"\u4e2d", 1, 2}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.composing.toStdString());
        compose(step.composing, step.cursor_at);
        EXPECT_TRUE(preedit->isVisible());
        EXPECT_EQ(preedit->property("text").toString(), step.composing);
        EXPECT_EQ(preedit->mapToItem(terminal(), QPointF()), QPointF(2 * w, 0));
        EXPECT_EQ(cursor->x(), (2 + step.cursor_cells) * w);
    }
    compose({}, 0, "\u4e2d\u6587");
    EXPECT_FALSE(preedit->isVisible());
    // Only the committed text went out, put in before the line's text, the cursor after it.
    EXPECT_TRUE(shows("# \u4e2d\u6587abcdefgh\n")) << text().toStdString();
    EXPECT_TRUE(pump_until([&] { return cursor->x() == 6 * w; })) << cursor->x() / w;
}

TEST_F(TerminalEndToEnd, FullScreenProgramsDrawInBothThemes) {
    // A small folder for mc to show.
    const auto demo = home_.home() / "demo";
    std::filesystem::create_directories(demo / "src");
    std::ofstream(demo / "notes.txt") << "terminal\n";
    std::ofstream(demo / "build.sh") << "#!/bin/sh\n";
    home_.trust(*sshd_);
    connect_new_entry();
    ASSERT_TRUE(at_prompt()) << text().toStdString();
    run("PS1='# '; cd " + QString::fromStdString(demo.string()) + "; clear");
    struct Program {
        QString command, shows, quit, shot;
    };
    const Program programs[] = {
        {"vim -N -n -u NONE -c 'syntax on' /etc/services", "\"/etc/services\"", ":q!\r", "vim"},
        {"htop -p $$", "F10Quit", "q", "htop"},
        {"mc", "Left",
         "\x1b"
         "0",
         "mc"},
    };
    for (const bool dark : {true, false}) {
        ui().window.theme()->set_is_dark_value(dark);
        for (const Program &program : programs) {
            run(program.command);
            ASSERT_TRUE(shows(program.shows)) << program.command.toStdString() << "\n"
                                              << text().toStdString();
            ui().settle(800);
            screenshot(QStringLiteral("ssh-%1-%2.png").arg(program.shot, dark ? "dark" : "light"));
            if (program.shot == "mc") {
                // mc paints its panels in palette blue: most of the view is that blue.
                const QImage shot = ui().grab();
                const QRect area(terminal()->mapToScene(QPointF()).toPoint(),
                                 QSize(int(terminal()->width()), int(terminal()->height())));
                int blue = 0, all = 0;
                for (int y = area.top(); y < area.bottom(); y += 4)
                    for (int x = area.left(); x < area.right(); x += 4, ++all)
                        blue += shot.pixelColor(x, y) == QColor("#2472C8") ? 1 : 0;
                EXPECT_GT(blue, all / 2) << blue << " of " << all;
            }
            type(program.quit);
            ASSERT_TRUE(at_prompt()) << program.command.toStdString() << "\n" << text().toStdString();
            run("clear");
        }
    }
}

// On a real X server, beside another program that holds the clipboard and answers slowly or never:
// nothing in the window asks it what it holds until a paste is asked for, so what is typed reaches
// the remote and the sidebar's search at once; a paste in the tab waits for it no longer than the
// paste's own bound, and the text fields still paste a text copied in another program.
class TerminalBesideASlowClipboardOwnerOnX : public TerminalEndToEnd {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "this test needs a real X server";
        TerminalEndToEnd::SetUp();
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &ui().window,
                         [this] { ++changes_; });
    }
    // Runs the window until it has heard of a change of the clipboard after the `seen`th.
    bool heard_change(int seen) {
        return pump_until([&] { return changes_ > seen; });
    }
    void search(const QString &typed) {
        ui().click(ui().item("search-input"));
        ui().type(typed);
    }
    void type_into_terminal(const QString &keys) {
        ui().click(terminal());
        type(keys);
    }

    const std::string display_ = qEnvironmentVariable("DISPLAY").toStdString();
    int changes_ = 0;
};

TEST_F(TerminalBesideASlowClipboardOwnerOnX, NothingWaitsForItUntilAPasteAndThePasteNoLongerThanItsBound) {
    namespace clip = peers::x_clipboard;
    using Clock = std::chrono::steady_clock;
    home_.trust(*sshd_);
    connect_new_entry();
    ASSERT_TRUE(at_prompt()) << text().toStdString();
    run("PS1='# '; clear");

    const struct {
        const char *what;
        std::chrono::milliseconds delay;
    } owners[] = {{"answers after 3 s", 3s}, {"never answers", clip::LateOwner::NEVER}};
    for (const auto &o : owners) {
        SCOPED_TRACE(o.what);
        const int seen = changes_;
        const clip::LateOwner owner(display_, "late", o.delay);
        ASSERT_TRUE(owner.holding());
        const auto copied = Clock::now();
        ASSERT_TRUE(heard_change(seen));
        type_into_terminal("echo typed-$((6*7))-" + QString::number(seen) + "\r");
        EXPECT_TRUE(shows("typed-42-" + QString::number(seen))) << text().toStdString();
        const auto echoed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - copied);
        search("zz");
        EXPECT_EQ(ui().text_of("search-input").toStdString(), "zz");
        EXPECT_EQ(owner.targets_asked() + owner.texts_asked(), 0)
            << "asked before any paste; the typed line came back " << echoed.count() << " ms after the copy";
        RecordProperty(std::string("echo_ms_") + (o.delay == clip::LateOwner::NEVER ? "never" : "slow"),
                       int(echoed.count()));
        ui().retype(ui().item("search-input"), "");
        type_into_terminal("clear\r");
    }

    // A paste asked for in the tab: its text is asked for off the window's thread, and what is
    // typed after it goes out once the paste's bound has passed.
    const int seen = changes_;
    const clip::LateOwner silent(display_, "late", clip::LateOwner::NEVER);
    ASSERT_TRUE(heard_change(seen));
    ui().click(terminal());
    QTest::keyClick(ui().quick(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    type("echo after-paste\r");
    EXPECT_TRUE(shows("after-paste")) << text().toStdString();
    const QString late =
        "Nothing was pasted: the program the text was copied in did not hand it over within a second.";
    EXPECT_TRUE(pump_until([&] { return banner() == late; })) << banner().toStdString();
    EXPECT_EQ(silent.targets_asked(), 0) << "the window's thread asked";
    EXPECT_GT(silent.texts_asked(), 0) << "the paste did not ask";

    // A text copied in another program that answers at once still pastes into a text field.
    const int before_copy = changes_;
    ASSERT_TRUE(clip::copy(clip::on_display(display_), "copied-elsewhere"));
    ASSERT_TRUE(heard_change(before_copy));
    ui().click(ui().item("search-input"));
    ui().key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(ui().text_of("search-input").toStdString(), "copied-elsewhere");
}

}  // namespace

// Typing into an SSH tab through a real X server's keyboard with the layouts of the tests (German,
// US, Russian and more) on the program's display, the keys as a person there presses them (by
// their key codes): what arrives on the remote side is read byte for byte from a `tee` there in
// raw mode, and is what xterm sends for the same keys.
class TerminalTypingOnX : public TerminalEndToEnd {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "needs an X server's keyboard";
        TerminalEndToEnd::SetUp();
        // Keys come as xdotool sends them: a step delayed on a busy machine repeats nothing.
        ASSERT_EQ(peers::run({"xset", "r", "off"}), 0);
        home_.trust(*sshd_);
        connect_new_entry();
        ASSERT_TRUE(at_prompt()) << text().toStdString();
        run(QString::fromStdString("stty raw -echo; : > '" + ready_.string() + "'; exec tee '" +
                                   typed_.string() + "'"));
        ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(ready_); })) << text().toStdString();
        ASSERT_EQ(xdotool({"windowfocus", "--sync", std::to_string(ui().quick()->winId())}), 0);
        ASSERT_TRUE(pump_until([&] {
            return ui().quick()->isActive() && ui().find("terminal_focus", terminal())->hasActiveFocus();
        })) << "the terminal did not get the keyboard";
    }
    void TearDown() override {
        peers::run({"setxkbmap", "-layout", "us", "-option", ""});
        peers::run({"xset", "r", "on"});
        TerminalEndToEnd::TearDown();
    }
    static int xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return peers::run(args);
    }
    void use_layout(const std::string &layout, const std::string &variant = {}) {
        ASSERT_EQ(peers::run({"setxkbmap", "-layout", layout, "-variant", variant}), 0) << layout;
    }
    // Sends `strokes` (xdotool's) and then Return to the window; the bytes that reached the remote
    // before that Return.
    std::string typed(const std::vector<std::string> &strokes) {
        return sent_by([&] { EXPECT_EQ(xdotool(strokes), 0); });
    }
    // The same for keys pressed together (by key codes), in the layout the display types with.
    std::string typed_together(const std::vector<unsigned> &key_codes) {
        return sent_by([&] { peers::press_together(display_, key_codes); });
    }
    template <class Type>
    std::string sent_by(Type type) {
        const std::size_t before = arrived().size();
        type();
        EXPECT_EQ(xdotool({"key", "Return"}), 0);
        std::string bytes;
        EXPECT_TRUE(pump_until([&] {
            bytes = arrived().substr(before);
            return bytes.find('\r') != std::string::npos;
        })) << "the Return never came";
        return bytes.substr(0, bytes.find('\r'));
    }
    std::string arrived() const {
        std::ifstream in(typed_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    peers::TempDir dir_;
    const std::filesystem::path ready_ = dir_.path() / "ready", typed_ = dir_.path() / "typed";
    const std::string display_ = qEnvironmentVariable("DISPLAY").toStdString();
};

TEST_F(TerminalTypingOnX, DeadKeysComposeOrAreCancelledAndCtrlWithPunctuationSendsItsControlByte) {
    // The keys by their X key codes: 49 the key left of 1 (German ^), 21 the key left of Backspace
    // (German ´, with Shift `), 20 the key right of 0 (US minus), 61 the key left of the right
    // Shift (German minus), 16 the 7, 34 the key right of P (German ü, French ^), 108 the right Alt
    // (AltGr).
    const struct {
        const char *layout;
        const char *what;
        std::vector<std::string> strokes;
        std::string bytes;
    } cases[] = {
        {"de", "^ then e", {"key", "49", "e"}, "\xc3\xaa"},
        {"de", "´ then a", {"key", "21", "a"}, "\xc3\xa1"},
        {"de", "^ then space", {"key", "49", "space"}, "^"},
        // The window reads the keys all at once (the test waits for xdotool): the composed letter
        // still comes after what was typed before it.
        {"de", "x, ^ then e, z", {"key", "x", "49", "e", "z"}, "x\xc3\xaaz"},
        {"de", "^ cancelled by Backspace, then a", {"key", "49", "BackSpace", "a"}, "a"},
        {"de", "´ cancelled by Escape, then ^ e", {"key", "21", "Escape", "49", "e"}, "\xc3\xaa"},
        {"de", "Backspace and Escape with no dead key before", {"key", "BackSpace", "Escape"}, "\x7f\x1b"},
        {"de", "` (Shift+´) then E", {"key", "shift+21", "shift+e"}, "\xc3\x88"},
        {"de", "Ctrl+_ (Ctrl+Shift+-)", {"key", "ctrl+shift+61"}, "\x1f"},
        {"de", "Ctrl+/ (Ctrl+Shift+7)", {"key", "ctrl+shift+16"}, "\x1f"},
        {"de", "Ctrl+7", {"key", "ctrl+16"}, "\x1f"},
        {"de", "ü, and @ with AltGr", {"key", "34", "108+24"}, "\xc3\xbc@"},
        {"fr", "^ cancelled by Backspace, then ^ a", {"key", "34", "BackSpace", "34", "a"}, "\xc3\xa2"},
        {"us", "Ctrl+_ (Ctrl+Shift+-)", {"key", "ctrl+shift+20"}, "\x1f"},
        {"us", "Ctrl+/", {"key", "ctrl+61"}, "\x1f"},
        // A key the dead key has no accent for cancels it and is not sent either; the next is.
        {"de", "^ then x, then a", {"key", "49", "x", "a"}, "a"},
        {"de", "^ then Left, then a", {"key", "49", "Left", "a"}, "a"},
        {"de", "^ then Return, then a", {"key", "49", "Return", "a"}, "a"},
        {"de", "^ then ü, then ^ e", {"key", "49", "34", "49", "e"}, "\xc3\xaa"},
        {"fr", "^ then x, then ^ a", {"key", "34", "x", "34", "a"}, "\xc3\xa2"},
    };
    std::string layout;
    for (const auto &c : cases) {
        if (c.layout != layout) use_layout(layout = c.layout);
        EXPECT_EQ(typed(c.strokes), c.bytes) << c.layout << ": " << c.what;
    }
    EXPECT_EQ(ui().window.get_terminal_font_size(), 15) << "Ctrl+_ zoomed";

    // The minus zooms out: the keypad's, with Ctrl and Shift.
    EXPECT_EQ(typed({"key", "ctrl+shift+KP_Subtract"}), "");
    EXPECT_EQ(ui().window.get_terminal_font_size(), 14);
}

// Takes the presses of the hotkeys an input method framework such as ibus or fcitx keeps for
// itself (Ctrl+Space and Super+Space, that switch input methods) before they reach the window's
// items, and answers nothing.
class InputMethodHotkeys : public QObject {
protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto *press = static_cast<const QKeyEvent *>(event);
        return press->key() == Qt::Key_Space &&
               (press->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    }
};

// A key that an input method takes for itself without answering is not a dead key: what is typed
// after it goes out. A key that ends a dead key or a compose sequence unfinished still does not.
TEST_F(TerminalTypingOnX, KeysAfterAnInputMethodsOwnHotkeyAreSent) {
    InputMethodHotkeys input_method;
    ui().quick()->installEventFilter(&input_method);
    // By X key codes: 49 the key left of 1 (German ^), 34 German ü (with AltGr, 108, a dead ¨), 135
    // the Menu key, made the Compose key.
    ASSERT_EQ(peers::run({"setxkbmap", "-layout", "de", "-option", "compose:menu"}), 0);
    const struct {
        const char *what;
        std::vector<std::string> strokes;
        std::string bytes;
    } cases[] = {
        {"Ctrl+Space, then a", {"key", "ctrl+space", "a"}, "a"},
        {"Super+Space, then Backspace and Escape", {"key", "super+space", "BackSpace", "Escape"}, "\x7f\x1b"},
        {"Ctrl+Space, then Left", {"key", "ctrl+space", "Left"}, "\x1b[D"},
        {"Ctrl+Space, then ^ cancelled by x, then a", {"key", "ctrl+space", "49", "x", "a"}, "a"},
        {"AltGr+ü (dead ¨) cancelled by q, then a", {"key", "108+34", "q", "a"}, "a"},
        {"Compose, o, c", {"key", "135", "o", "c"}, "\xc2\xa9"},
        {"Compose, a cancelled by x, then b", {"key", "135", "a", "x", "b"}, "b"},
        {"Compose cancelled by Escape, then Ctrl+Space, a", {"key", "135", "Escape", "ctrl+space", "a"}, "a"},
    };
    for (const auto &c : cases) EXPECT_EQ(typed(c.strokes), c.bytes) << c.what;
}

// The zoom keys are the keys that make "+" and "0" and the keypad's minus, whatever Shift makes of
// them in the layout typed with: Shift makes * of the German + and = of the German 0, and the
// French 0 takes Shift. Nothing of them reaches the remote; the minus beside 0 does, as xterm sends
// it (Ctrl+_, or Ctrl+6 where Shift makes 6 of it).
TEST_F(TerminalTypingOnX, ZoomKeysAreTheKeysThatMakePlusAndZeroOnEveryLayout) {
    // By X key codes: 21 the key left of Backspace (US and French =, + with Shift), 35 the key left
    // of Return (German +), 19 the 0 (French à, 0 with Shift), 18 the 9, 82 the keypad's minus, and
    // the minus beside 0: 20 (US), 61 (German, left of the right Shift), 15 (French, on the 6).
    constexpr unsigned CTRL = 37, SHIFT = 50, NINE = 18, KEYPAD_MINUS = 82;
    const struct {
        const char *layouts;
        unsigned typed_with;  // of the layouts set, from 0
        unsigned plus, zero, minus;
        std::string minus_bytes, nine_bytes;
    } layouts[] = {
        {"us", 0, 21, 19, 20, "\x1f", "("},
        {"de", 0, 35, 19, 61, "\x1f", ")"},
        {"fr", 0, 21, 19, 15, "\x1e", "9"},
        {"us,de", 1, 35, 19, 61, "\x1f", ")"},
    };
    for (const auto &l : layouts) {
        SCOPED_TRACE(l.layouts);
        use_layout(l.layouts);
        peers::lock_layout(display_, l.typed_with);
        const struct {
            unsigned key;
            std::string bytes;
            double font_size;
        } steps[] = {
            // 0 goes back to the normal size from two steps away on either side, where no single
            // step would.
            {l.plus, "", 16},
            {l.plus, "", 17},
            {l.zero, "", 15},
            {KEYPAD_MINUS, "", 14},
            {KEYPAD_MINUS, "", 13},
            {l.zero, "", 15},
            {l.minus, l.minus_bytes, 15},
            {NINE, l.nine_bytes, 15},
        };
        for (const auto &step : steps) {
            EXPECT_EQ(typed_together({CTRL, SHIFT, step.key}), step.bytes) << "Ctrl+Shift+" << step.key;
            EXPECT_EQ(ui().window.get_terminal_font_size(), step.font_size)
                << "after Ctrl+Shift+" << step.key;
        }
    }
}

// Ctrl+Shift+C and Ctrl+Shift+V are the keys that make C and V, on a layout without Latin letters
// the keys that make them on a Latin one (another of the display's layouts, or else a US keyboard),
// as zoom is: they copy the selection to the clipboard and paste it, and send nothing else.
TEST_F(TerminalTypingOnX, CopyAndPasteAreTheKeysOfCAndVOnEveryLayout) {
    namespace clip = peers::x_clipboard;
    // By X key codes: 54 and 55, the keys of the US C and V (Russian С and М, Greek Ψ and Ω); 31
    // and 60, the keys of the Dvorak C and V (the US I and the US full stop).
    constexpr unsigned CTRL = 37, SHIFT = 50;
    const struct {
        const char *layouts, *variants;
        unsigned typed_with;  // of the layouts set, from 0
        unsigned c, v;
    } layouts[] = {
        {"ru", "", 0, 54, 55},
        {"ua", "", 0, 54, 55},
        {"bg", "", 0, 54, 55},
        {"gr", "", 0, 54, 55},
        {"us,ru", "", 1, 54, 55},
        {"de", "", 0, 54, 55},
        // The keyboard's own Latin layout goes before a US keyboard.
        {"us,ru", "dvorak,", 1, 31, 60},
    };
    for (const auto &l : layouts) {
        SCOPED_TRACE(std::string(l.layouts) + " " + l.variants);
        use_layout(l.layouts, l.variants);
        peers::lock_layout(display_, l.typed_with);
        ASSERT_TRUE(clip::copy(clip::on_display(display_), std::string("before-") + l.layouts));
        // A double click on the word "stty" of the command line the fixture ran, not so soon after
        // the last one that it would make it a triple click.
        linger(600ms);
        const auto all = lines();
        const auto line = std::find_if(all.begin(), all.end(),
                                       [](const QString &shown) { return shown.contains("stty raw"); });
        ASSERT_NE(line, all.end()) << text().toStdString();
        const double w = terminal()->property("cell_width").toDouble(),
                     h = terminal()->property("cell_height").toDouble();
        const QPoint at =
            terminal()
                ->mapToScene(QPointF((line->indexOf("stty") + 1.5) * w, (line - all.begin() + 0.5) * h))
                .toPoint();
        ASSERT_EQ(
            xdotool({"mousemove", "--window", std::to_string(ui().quick()->winId()), std::to_string(at.x()),
                     std::to_string(at.y()), "click", "--repeat", "2", "--delay", "60", "1"}),
            0);
        ASSERT_TRUE(pump_until([&] { return !ui().find_all("selection_rect").isEmpty(); }))
            << text().toStdString();

        EXPECT_EQ(typed_together({CTRL, SHIFT, l.c}), "") << "Ctrl+Shift+C";
        auto copied = std::async(std::launch::async, [&] { return clip::paste(clip::on_display(display_)); });
        pump_until([&] { return copied.wait_for(0s) == std::future_status::ready; });
        EXPECT_EQ(copied.get(), std::optional<std::string>("stty"));
        EXPECT_EQ(typed_together({CTRL, SHIFT, l.v}), "stty") << "Ctrl+Shift+V";
    }
}
