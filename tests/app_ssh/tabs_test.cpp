/*
 * Runs the window's SSH tabs against sshd processes and silent listeners on the loopback address,
 * and reads back what the user would see: tab status, banner, error dialog and screen rows. Each
 * test opens a tab through the fixture, which starts an ssh child, then types keys and pumps the
 * event loop until the awaited state shows. A check made without pumping means the window must
 * change at once, while a pumped one allows for work by ssh or the server. The window, home
 * directory and server come from the fixture, so tab ids, policy and ssh config carry over from
 * step to step within a test.
 */
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "peers/env_guard.h"
#include "peers/process_counts.h"
#include "ssh_tab_fixture.h"

namespace app::sessions::ssh {
namespace {

// The banner is compared as a whole string, so the wording and the exit code must match to the
// letter.
const QString ENDED_OK =
    QStringLiteral("Session ended (exit code 0). Press Enter to reconnect, or close this tab.");
// 255 is the status ssh itself exits with on a connection error, so this banner serves both for a
// server that dies and for one that refuses.
const QString ENDED_255 =
    QStringLiteral("Session ended (exit code 255). Press Enter to reconnect, or close this tab.");
// The seconds are the bound that the test hands to wire, so ended_unanswered(2) belongs with a
// bound of 2s.
QString ended_unanswered(int seconds) {
    return QStringLiteral(
               "Session ended (no answer from the server within %1 s). Press Enter to reconnect, or "
               "close this tab.")
        .arg(seconds);
}

class SshTabs : public SshTabTest {
protected:
    // Searches the rows from the top and returns the first run whose whole text equals the
    // argument, or null. A run that merely contains the text does not match, so a hit also shows
    // where the run begins and ends.
    const TermRun *run_with_text(const QString &text) const {
        for (const auto &row : window_->terminal_rows_rows())
            for (const auto &run : runs_of(row))
                if (run.text == text) return &run;
        return nullptr;
    }
};

// Takes one tab through its whole life: host key question, prompt, resize, colours, a normal exit,
// a reconnect in the same tab and a lost server. Later steps rely on earlier ones, such as
// hello-42 being on the old screen and the grid staying at 30 rows by 100 columns.
TEST_F(SshTabs, HostKeyQuestionCommandsResizeColoursExitAndReconnect) {
    sshd_ = std::make_unique<peers::Sshd>(home_.authorized_keys());  // not yet trusted
    add_and_connect(QStringLiteral("web"), sshd_->port());
    EXPECT_EQ(window_->get_active_connection_tab(), 1000000);
    ASSERT_EQ(window_->ssh_tabs_rows().size(), 1u);
    EXPECT_EQ(window_->ssh_tabs_rows()[0].name, "web");
    ASSERT_TRUE(shows("Are you sure you want to continue connecting")) << screen_text().toStdString();
    // The tab's status follows the output's notice, which a busy window may take up a moment
    // after it drew what ssh had written by then.
    EXPECT_TRUE(pump_until([&] { return tab_status() == "connected"; })) << tab_status().toStdString();
    // ssh discards what was typed before it reads the answer: a person answers again when asked.
    type("yes\r");
    if (shows("Please type", 1s)) type("yes\r");
    ASSERT_TRUE(wait_prompt()) << screen_text().toStdString();
    // The terminal echoes the typed command too, but that echo holds $((6*7)) and not 42. Only
    // output computed by the remote shell can match, and the other commands with arithmetic in
    // them use the same device.
    EXPECT_TRUE(run("echo hello-$((6*7))", "hello-42"));

    // stty prints rows first and then columns, and tr joins them into one word.
    EXPECT_TRUE(run("stty size | tr ' ' x", "24x80"));
    window_->set_terminal_area(QSizeF(800, 480));  // cells of 8 x 16
    // 480 / 16 gives 30 rows and 800 / 8 gives 100 columns. The window's own rows must follow
    // without pumping; the remote side learns the size through ssh, so the next check waits for
    // it.
    EXPECT_EQ(window_->terminal_rows_rows().size(), 30u);
    EXPECT_TRUE(run("stty size | tr ' ' x", "30x100")) << screen_text().toStdString();

    // The doubled backslashes leave the escapes for the remote printf to expand. The three octal
    // bytes are the UTF-8 form of U+4E2D, so the wait below cannot be met by the echo of the
    // command, which shows only the digits.
    type("printf '\\033[31mRED\\033[0m \\033[1;44mBOLD\\033[0m \\344\\270\\255|\\n'\r");
    ASSERT_TRUE(pump_until([&] { return run_with_text(QString::fromUtf8("\u4e2d|")); }))
        << screen_text().toStdString();
    // The wait above ended on the last run of the line, so the two runs before it have been drawn
    // as well.
    const TermRun *red = run_with_text(QStringLiteral("RED"));
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->fg, QColor("#CD3131"));
    EXPECT_FALSE(red->has_bg);
    const TermRun *bold = run_with_text(QStringLiteral("BOLD"));
    ASSERT_NE(bold, nullptr);
    EXPECT_TRUE(bold->bold);
    EXPECT_EQ(bold->bg, QColor("#2472C8"));
    const TermRun *wide = run_with_text(QString::fromUtf8("\u4e2d|"));
    ASSERT_NE(wide, nullptr);
    // The wide character takes two cells and the bar one, which makes 3 columns for two
    // characters.
    EXPECT_EQ(wide->cols, 3);
    // BOLD fills four cells and the plain space after it one, so the wide run starts 5 columns
    // after BOLD does. The space is not part of either run.
    EXPECT_EQ(wide->col, bold->col + 5);

    // An exit without an argument passes on the status of the last command, here the printf, which
    // gives exit code 0.
    type("exit\r");
    ASSERT_TRUE(pump_until([&] { return window_->get_terminal_banner() == ENDED_OK; }));
    EXPECT_EQ(tab_status(), "ended");
    EXPECT_TRUE(screen_text().contains("hello-42"));  // the ended tab keeps its content
    // A key other than Enter must not reconnect an ended tab.
    type("x");
    EXPECT_EQ(tab_status(), "ended");
    // An Enter that comes as the banner appears was pressed before anyone could read it.
    type("\r");
    EXPECT_EQ(tab_status(), "ended");
    EXPECT_EQ(window_->get_terminal_banner(), ENDED_OK);

    // The condition is never true, so this just keeps the event loop running for 600 ms, long
    // enough for an Enter to count as an answer to the banner.
    pump_until([] { return false; }, 600ms);
    type("\r");
    // The reconnect clears the banner within the key press itself and keeps the tab's id.
    EXPECT_EQ(window_->get_terminal_banner(), "");
    EXPECT_EQ(window_->get_active_connection_tab(), 1000000);
    ASSERT_TRUE(wait_prompt()) << screen_text().toStdString();
    EXPECT_EQ(tab_status(), "connected");
    // The new session starts on an empty screen, and the next check shows that it is given the
    // current grid rather than 24 by 80.
    EXPECT_FALSE(screen_text().contains("hello-42"));
    EXPECT_TRUE(run("stty size | tr ' ' x", "30x100"));

    sshd_->kill();
    ASSERT_TRUE(pump_until([&] { return window_->get_terminal_banner() == ENDED_255; }))
        << window_->get_terminal_banner().toStdString();
}

TEST_F(SshTabs, APasswordPromptIsAnsweredByTypedKeys) {
    peers::LocalUser user;
    const auto no_keys = home_.home() / "no_keys";
    // With no authorized key in the file, key login cannot succeed and ssh goes on to ask for the
    // password.
    std::ofstream(no_keys) << "";
    sshd_ = std::make_unique<peers::Sshd>(no_keys, peers::SshdOptions{true});
    home_.trust(*sshd_);
    add_and_connect(QStringLiteral("pw"), sshd_->port(), QString::fromStdString(user.name()));
    ASSERT_TRUE(shows("password:")) << screen_text().toStdString();
    type(QString::fromStdString(user.password()) + "\r");
    // Typed before ssh read the answer, it is discarded: a person types it again when asked.
    if (shows("try again", 2s)) type(QString::fromStdString(user.password()) + "\r");
    ASSERT_TRUE(wait_prompt()) << screen_text().toStdString();
    EXPECT_TRUE(run("echo pw-ok-$((1+1))", "pw-ok-2"));
    // ssh reads a password with echo off, so it must not appear on the screen even when it was
    // typed twice.
    EXPECT_FALSE(screen_text().contains(QString::fromStdString(user.password())));
}

// The target's user is an argument of its own: a domain login and a machine account are stored as
// typed and reach ssh and the server unchanged (it asks for that user's password and logs the name).
TEST_F(SshTabs, DomainLoginsAndMachineAccountsReachSshAndTheServerAsTyped) {
    const auto no_keys = home_.home() / "no_keys";
    std::ofstream(no_keys) << "";
    sshd_ = std::make_unique<peers::Sshd>(no_keys, peers::SshdOptions{true, "INFO"});
    home_.trust(*sshd_);
    for (const std::string user : {"CORP\\bob", "svc$"}) {
        SCOPED_TRACE(user);
        const QString typed = QString::fromStdString(user);
        const int id = add_and_connect(typed, sshd_->port(), typed);
        ASSERT_TRUE(shows(typed + "@127.0.0.1's password:")) << screen_text().toStdString();
        bool given = false;
        // The tab of the first name stays open during the second round, so its ssh may be found as
        // well. It is enough that one process has -l followed by exactly this name as a single
        // argument.
        for (pid_t pid : descendants_named("ssh")) {
            const std::vector<std::string> args = command_line(pid);
            const auto login = std::find(args.begin(), args.end(), "-l");
            given = given || (login != args.end() && login + 1 != args.end() && *(login + 1) == user);
        }
        EXPECT_TRUE(given) << "no ssh was given -l " << user;
        // sshd writes a backslash of a name into its log as two.
        std::string logged;
        // CORP\bob is thus looked for as CORP\\bob, while svc$ stays as it is.
        for (const char c : user) logged += c == '\\' ? std::string("\\\\") : std::string(1, c);
        EXPECT_TRUE(pump_until(
            [&] {
                return sshd_->log().find("Invalid user " + logged + " from 127.0.0.1") != std::string::npos;
            },
            5s))
            << sshd_->log();
        // Emptied first, so that the name seen afterwards can only come from loading the stored
        // entry.
        window_->set_server_username({});
        window_->invoke_ssh_load_details(id);
        EXPECT_TRUE(pump_until([&] { return window_->get_server_username() == typed; }));
    }
}

// The session runs through the jump server, so killing that one alone must end the tab although
// the target server is still up.
TEST_F(SshTabs, AJumpHostCarriesTheConnection) {
    peers::Sshd jump(home_.authorized_keys());
    home_.trust(jump);
    add_and_connect(QStringLiteral("inner"), server().port(), QStringLiteral("root"),
                    QStringLiteral("root@127.0.0.1:%1").arg(jump.port()));
    ASSERT_TRUE(wait_prompt()) << screen_text().toStdString();
    EXPECT_TRUE(run("echo via-$((2*21))", "via-42"));
    jump.kill();
    EXPECT_TRUE(pump_until([&] { return tab_status() == "ended"; }));
}

// A refusal by policy comes before a tab or an id exists. The policy file is rewritten between
// attempts on the same window, so each attempt must go by its present content.
TEST_F(SshTabs, ThePolicyRefusesTheHostOrAnyJumpHopAndUsesNoTabId) {
    struct Case {
        std::string policy;
        QString jump;
        QString text;
    };
    // The cases are a target outside the list, an allowed target behind a forbidden hop, a
    // forbidden second hop after an allowed first one, SSH switched off, and a file that does not
    // parse. The last must block rather than allow, and its text stops at the bracket because only
    // the start of the message is compared.
    const Case cases[] = {
        {"[ssh]\nallowed_hosts = [\"allowed.example\"]\n", {}, "this host is not permitted by policy"},
        {"[ssh]\nallowed_hosts = [\"127.0.0.1\"]\n", "root@10.9.9.9:22",
         "this host is not permitted by policy"},
        {"[ssh]\nallowed_hosts = [\"127.0.0.1\"]\n", "127.0.0.1:1,elsewhere",
         "this host is not permitted by policy"},
        {"[ssh]\nenabled = false\n", {}, "SSH is disabled by policy"},
        {"[ssh\n", {}, "SSH is blocked: policy file unreadable ("},
    };
    for (const auto &c : cases) {
        write_policy(c.policy);
        // Several cases expect the same text, so a message left from the case before would hide a
        // missing one.
        window_->set_connection_error({});
        add_and_connect(QStringLiteral("blocked"), 22, QStringLiteral("root"), c.jump);
        EXPECT_EQ(window_->get_connection_error_title(), "SSH blocked");
        EXPECT_TRUE(window_->get_connection_error().startsWith(c.text))
            << window_->get_connection_error().toStdString();
        EXPECT_TRUE(window_->ssh_tabs_rows().empty());
    }
    write_policy("[ssh]\nallowed_hosts = [\"127.0.0.1\"]\n");
    add_and_connect(QStringLiteral("allowed"), server().port());
    // This is still the first id after five refusals.
    EXPECT_EQ(window_->get_active_connection_tab(), 1000000);
}

TEST_F(SshTabs, FailuresBeforeTheChildStartsShowTheDialogAndStillUseAnId) {
    {
        // The inner scope limits the guard's life to this one attempt, as the later ones need ssh
        // to be found.
        EnvGuard env;
        env.set("PATH", (home_.home() / "empty").string());
        add_and_connect(QStringLiteral("no ssh"), 22);
        EXPECT_EQ(window_->get_connection_error_title(), "SSH connection failed");
        EXPECT_EQ(
            window_->get_connection_error(),
            "The OpenSSH client (ssh) was not found. Install it (for example the openssh-client package) and "
            "try again.");
    }
    // A name that begins with a dash looks like an ssh option, so it is refused before a process
    // starts.
    add_and_connect(QStringLiteral("bad user"), 22, QStringLiteral("-oProxyCommand=x"));
    EXPECT_EQ(window_->get_connection_error(), "invalid user name");
    // The empty entry between the two commas makes the whole list invalid.
    add_and_connect(QStringLiteral("bad jump"), 22, QStringLiteral("root"), QStringLiteral("a,,b"));
    EXPECT_EQ(window_->get_connection_error(), "invalid jump host");
    // ssh would hand these hops to a shell, which would split them into more words.
    for (const QString &jump :
         {QStringLiteral("root$IFS-v@127.0.0.1:22"), QStringLiteral("root@127.0.0.1$IFS-v"),
          QStringLiteral("x`touch${IFS}pwned`@127.0.0.1")}) {
        window_->set_connection_error({});
        add_and_connect(QStringLiteral("shell words"), 22, QStringLiteral("root"), jump);
        EXPECT_EQ(window_->get_connection_error(), "invalid jump host") << jump.toStdString();
    }
    EXPECT_TRUE(window_->ssh_tabs_rows().empty());
    EXPECT_TRUE(children_named("ssh").empty());
    add_and_connect(QStringLiteral("good"), server().port());
    // Six attempts failed above: one without ssh, one bad user and four bad jump hosts. They used
    // ids 1000000 to 1000005, unlike refusals by policy, which use none.
    EXPECT_EQ(window_->get_active_connection_tab(), 1000006);
}

TEST_F(SshTabs, RefusedUnreachableAndFailingJumpEndTheTabWithSshsOwnMessage) {
    const unsigned short closed = peers::free_port();
    add_and_connect(QStringLiteral("refused"), closed);
    ASSERT_TRUE(pump_until([&] { return window_->get_terminal_banner() == ENDED_255; }));
    EXPECT_TRUE(screen_text().contains("Connection refused")) << screen_text().toStdString();

    // The target server is running here, so the failure can only be that of the jump host on the
    // closed port.
    add_and_connect(QStringLiteral("bad jump"), server().port(), QStringLiteral("root"),
                    QStringLiteral("root@127.0.0.1:%1").arg(closed));
    EXPECT_EQ(window_->get_active_connection_tab(), 1000001);
    ASSERT_TRUE(pump_until([&] { return window_->get_terminal_banner() == ENDED_255; }));
    // Both tabs end with the same banner text, so the status of each tab is checked as well.
    EXPECT_EQ(tab_status(0), "ended");
    EXPECT_EQ(tab_status(1), "ended");
}

TEST_F(SshTabs, AHostThatNeverAnswersHoldsTheTabUntilClosedOrTimedOut) {
    // The program's own bound holds whatever the user's ssh config says; the test shortens it.
    home_.add_config("ConnectTimeout 600");
    // The window is wired again with a bound of 2 s before a tab is opened. The 600 s from the
    // user's config must not win over it.
    wire(*window_, store_, picker_, {2s});
    // Connections are taken into the backlog but never answered.
    const peers::LoopbackListener silent = peers::listen_on_loopback(8);
    add_and_connect(QStringLiteral("silent"), silent.port);
    // Half a second lets ssh start yet stays well below the bound, so the close below meets an
    // attempt that is still waiting.
    pump_until([] { return false; }, 500ms);
    ASSERT_EQ(children_named("ssh").size(), 1u);
    window_->invoke_close_ssh_tab(1000000);
    // The tab goes at once and -1 means that no tab is active; the child may take a little longer
    // to end.
    EXPECT_EQ(window_->get_active_connection_tab(), -1);
    EXPECT_TRUE(window_->ssh_tabs_rows().empty());
    EXPECT_TRUE(pump_until([] { return children_named("ssh").empty(); }, 5s));

    add_and_connect(QStringLiteral("silent again"), silent.port);
    ASSERT_TRUE(pump_until([&] { return window_->get_terminal_banner() == ended_unanswered(2); }, 15s))
        << window_->get_terminal_banner().toStdString();
    EXPECT_EQ(tab_status(), "ended");
    EXPECT_TRUE(pump_until([] { return children_named("ssh").empty(); }, 5s));
    ::close(silent.fd);
}

// Each jump hop's ssh is started by the user's shell: their own argument lists show that each name
// reached them as one word and that every hop of the list, typed with spaces around its commas,
// was taken. A jump host that never answers then ends the tab within the bound, hops and all.
TEST_F(SshTabs, JumpHopNamesReachTheHopsSshAsTypedAndASilentHopTimesOut) {
    wire(*window_, store_, picker_, {3s});
    const peers::LoopbackListener silent = peers::listen_on_loopback(8);
    const std::string port = std::to_string(silent.port);
    // The target db.internal is never contacted, because the first hop in the list stays silent.
    add_and_connect(QStringLiteral("via silent"), 2222, QStringLiteral("root"),
                    QString::fromStdString(" first.last-x_y@127.0.0.1:" + port + " , 127.0.0.1:" + port),
                    QStringLiteral("db.internal"));
    // Each hop's ssh by what it forwards to.
    std::map<std::string, std::vector<std::string>> hops;
    // The processes appear one after another, so each poll adds what it finds. Keying by the -W
    // target makes a process seen twice overwrite its own entry, and two entries mean both hops
    // were seen.
    ASSERT_TRUE(pump_until(
        [&] {
            // The hops are started below the tab's own ssh, so the search covers all descendants
            // and not just direct children. The tab's own ssh has no -W and is passed over.
            for (pid_t pid : descendants_named("ssh")) {
                const std::vector<std::string> args = command_line(pid);
                const auto forward = std::find(args.begin(), args.end(), "-W");
                if (forward != args.end() && forward + 1 != args.end())
                    hops[*(forward + 1)] = std::vector<std::string>(args.begin() + 1, args.end());
            }
            return hops.size() == 2;
        },
        5s));
    // ssh passes the client home's config (its -F) on to the hops.
    const std::string config = (home_.home() / ".ssh" / "config").string();
    // The last hop of the list forwards to the target and reaches its own host through the
    // remaining hop, given by -J.
    EXPECT_EQ(hops["[db.internal]:2222"],
              (std::vector<std::string>{"-p", port, "-J", "first.last-x_y@127.0.0.1:" + port, "-F", config,
                                        "-W", "[db.internal]:2222", "127.0.0.1"}));
    // The first hop has nothing before it and so no -J; its name arrives as the -l argument. It
    // forwards to the second hop's address.
    EXPECT_EQ(hops["[127.0.0.1]:" + port],
              (std::vector<std::string>{"-l", "first.last-x_y", "-p", port, "-F", config, "-W",
                                        "[127.0.0.1]:" + port, "127.0.0.1"}));

    ASSERT_TRUE(pump_until([&] { return window_->get_terminal_banner() == ended_unanswered(3); }, 15s))
        << window_->get_terminal_banner().toStdString();
    EXPECT_TRUE(pump_until([] { return descendants_named("ssh").empty(); }, 5s))
        << "a hop's ssh stays behind";
    ::close(silent.fd);
}

TEST_F(SshTabs, AnEndThatArrivesWhileTheControllerIsBusyIsHandledAfterwards) {
    add_and_connect(QStringLiteral("first"), server().port());
    ASSERT_TRUE(wait_prompt());
    // The one second delay leaves time to open the second tab before this session ends.
    type("sleep 1; exit\r");
    // A handler of the window that runs the event loop while the controller opens the next tab:
    // the first session ends inside it.
    bool nested = false;
    // Declared after the flag, so it is destroyed first and ends the connection before the
    // captured flag goes.
    QObject guard;
    QObject::connect(window_.get(), &MainWindow::active_connection_tab_changed, &guard, [&] {
        // Acts once, and only when the second tab becomes active. The flag is set before pumping
        // because the nested loop may deliver the same signal again.
        if (nested || window_->get_active_connection_tab() != 1000001) return;
        nested = true;
        // Waits until a single ssh child is left, then gives pending events another 300 ms inside
        // this same handler.
        pump_until([] { return children_named("ssh").size() == 1; }, 10s);
        pump_until([] { return false; }, 300ms);
    });
    add_and_connect(QStringLiteral("second"), server().port());
    // Without this the test could pass although the handler never ran its nested loop.
    ASSERT_TRUE(nested);
    EXPECT_TRUE(pump_until([&] { return tab_status(0) == "ended"; })) << tab_status(0).toStdString();
}

TEST_F(SshTabs, AKilledSshEndsTheTabWithItsSignal) {
    add_and_connect(QStringLiteral("web"), server().port());
    ASSERT_TRUE(wait_prompt());
    const auto ssh = children_named("ssh");
    // The signal goes to the first entry, so there must be exactly one. SIGKILL is signal 9 and
    // cannot be caught, which leaves ssh no exit code to report.
    ASSERT_EQ(ssh.size(), 1u);
    ::kill(ssh[0], SIGKILL);
    EXPECT_TRUE(pump_until([&] {
        return window_->get_terminal_banner() ==
               "Session ended (signal 9). Press Enter to reconnect, or close this tab.";
    }));
}

TEST_F(SshTabs, AFloodOfOutputIsBoundedAndNeverHoldsTheUi) {
    add_and_connect(QStringLiteral("flood"), server().port());
    ASSERT_TRUE(wait_prompt());
    // 4,000,000 characters folded at 100 make 40,000 lines, far more than the 10,000 rows of
    // history kept.
    type("head -c 4000000 /dev/zero | tr '\\0' x | fold -w 100; echo flood-$((40+2))\r");
    auto longest = std::chrono::steady_clock::duration::zero();
    const bool done = pump_until(
        [&] {
            // Times each pass of the event loop made here and keeps the longest, since one long
            // pass would freeze the window even if the total were short.
            const auto started = std::chrono::steady_clock::now();
            QCoreApplication::processEvents();
            longest = std::max(longest, std::chrono::steady_clock::now() - started);
            return screen_text().contains("flood-42");
        },
        60s);
    EXPECT_TRUE(done);
    EXPECT_LT(longest, 1s);
    EXPECT_EQ(window_->get_terminal_scroll_history(), 10000);
    // Rows the flood outran are drawn once it ends: every row above its last line is all x.
    const auto all_x = [](const QString &line) {
        // An empty line needs its own test, because all_of is true for an empty range.
        return !line.isEmpty() && std::all_of(line.begin(), line.end(), [](QChar c) { return c == 'x'; });
    };
    EXPECT_TRUE(pump_until(
        [&] {
            const auto lines = screen();
            // The input of fold has no newline at its end, so flood-42 follows the last x
            // characters on their line. That is why the line is searched for the text and not
            // compared with it.
            const auto last = std::find_if(lines.begin(), lines.end(),
                                           [](const QString &line) { return line.contains("flood-42"); });
            // The marker must not be on the top row, or there would be no rows above it to check.
            return last != lines.end() && last != lines.begin() && std::all_of(lines.begin(), last, all_x);
        },
        10s))
        << screen_text().toStdString();
}

TEST_F(SshTabs, TwentyOpenCloseCyclesLeaveNoChildDescriptorOrThread) {
    // Every other tab is closed while it is still connecting.
    const auto cycle = [&](bool wait_connected) {
        add_and_connect(QStringLiteral("cycle"), server().port());
        if (wait_connected) {
            // As long as a login's prompt may take on a busy machine.
            EXPECT_TRUE(pump_until([&] { return tab_status() == "connected"; }, 60s));
        }
        // Each cycle closes what it opened, so its tab is the only one and has index 0.
        window_->invoke_close_ssh_tab(window_->ssh_tabs_rows().at(0).id);
    };
    cycle(true);  // the first connection opens what stays open for the process (the log, the store)
    // The baseline is taken only after the first child has gone, or its descriptors would raise
    // the limit and hide a leak.
    ASSERT_TRUE(pump_until([] { return children_named("ssh").empty(); }, 5s));
    const std::size_t fds = peers::descriptors_of(), threads = peers::threads_of();
    // Even rounds wait for the connection and odd ones do not, ten of each.
    for (int i = 0; i < 20; ++i) cycle(i % 2 == 0);
    EXPECT_TRUE(pump_until(
        [&] {
            // Closing finishes in the background, so the counts are polled. They may fall below
            // the baseline but must not stay above it.
            return children_named("ssh").empty() && peers::descriptors_of() <= fds &&
                   peers::threads_of() <= threads;
        },
        10s))
        << children_named("ssh").size() << " ssh children, " << peers::descriptors_of() << " descriptors ("
        << fds << " before), " << peers::threads_of() << " threads (" << threads << " before)";
}

TEST_F(SshTabs, APolicyAgainstAgentForwardingOverridesTheUsersSshConfig) {
    peers::TempDir agent_dir;
    const auto socket = agent_dir.path() / "agent.sock";
    // With -D the agent stays in the foreground, and -a sets the socket path. The wait for the
    // socket is needed because the process starts on its own time.
    peers::Process agent({"ssh-agent", "-D", "-a", socket.string()});
    ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(socket); }, 5s));
    EnvGuard env;
    // Set before connecting, since the ssh child takes its environment from this process.
    env.set("SSH_AUTH_SOCK", socket.string());
    home_.add_config("ForwardAgent yes");

    add_and_connect(QStringLiteral("allowed"), server().port());
    ASSERT_TRUE(wait_prompt());
    // The :+ form prints set only when the variable has a value, so sock-set-2 shows that the
    // agent was forwarded.
    EXPECT_TRUE(run("echo sock-${SSH_AUTH_SOCK:+set}-$((1+1))", "sock-set-2"));

    write_policy("[ssh]\nforbid_agent_forwarding = true\n");
    add_and_connect(QStringLiteral("forbidden"), server().port());
    ASSERT_TRUE(wait_prompt());
    // The :- form prints none only when the variable is unset or empty; a forwarded agent would
    // show its socket path instead. The user's config still says yes, so the policy must win.
    EXPECT_TRUE(run("echo sock-${SSH_AUTH_SOCK:-none}-$((1+1))", "sock-none-2"));
}

}  // namespace
}  // namespace app::sessions::ssh
