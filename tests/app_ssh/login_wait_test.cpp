// Logins that take their time, against sshd with PAM services of the tests' own: a slow step after
// the password, a push to a phone approved after a while, a question left standing, on the target
// or on a jump host. The tab waits for them; it ends early only for a server that has been asked
// nothing and has shown nothing, and after an answer only once the server that asked has not gone
// on for the longer limit, saying so.
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <optional>

#include "peers/loopback_acceptor.h"
#include "peers/process.h"
#include "ssh_tab_fixture.h"

namespace app::sessions::ssh {
namespace {

using ::ssh::session::LoginLimits;

QString ended_because(const QString &why) {
    return QStringLiteral("Session ended (%1). Press Enter to reconnect, or close this tab.").arg(why);
}

class LoginWait : public SshTabTest {
protected:
    // An authorized-keys file that lets nobody in: the servers below ask their own questions.
    std::filesystem::path no_keys() {
        const auto file = home_.home() / "no_keys";
        std::ofstream(file) << "";
        return file;
    }
    // Types a password where ssh asks for it, again should ssh have taken the first one too early.
    void give_password(const peers::LocalUser &user) {
        type(QString::fromStdString(user.password()) + "\r");
        if (shows("try again", 2s)) type(QString::fromStdString(user.password()) + "\r");
    }
    void linger(std::chrono::milliseconds time) {
        pump_until([] { return false; }, time);
    }
};

// A slow step of the server after the user's answer, at the program's own limits.
struct SlowStep {
    const char *name;
    bool push;  // a push approved on a phone after "1" is typed; else a PAM step after the password
    std::chrono::seconds takes;
    bool on_jump_host = false;  // the slow server is a jump host in front of a target that asks nothing
};

void PrintTo(const SlowStep &step, std::ostream *out) { *out << step.name; }

class SlowSignIn : public LoginWait, public ::testing::WithParamInterface<SlowStep> {};

TEST_P(SlowSignIn, TheTabWaitsForTheServerToGoOn) {
    const SlowStep step = GetParam();
    std::optional<peers::LocalUser> user;
    peers::SshdOptions options;
    QString login = QStringLiteral("root"), asked = QStringLiteral("Passcode or option (1-2):");
    if (step.push) {
        options.question = peers::PamQuestion{"Passcode or option (1-2): ", "1", step.takes};
    } else {
        // As a directory back end does, once the password itself has been checked.
        user.emplace();
        options.password_login = true;
        options.pam_auth = {"auth requisite pam_unix.so", "auth required pam_exec.so quiet /bin/sleep " +
                                                              std::to_string(step.takes.count())};
        login = QString::fromStdString(user->name());
        asked = QStringLiteral("password:");
    }
    peers::Sshd slow(no_keys(), options);
    home_.trust(slow);
    // No keep-alive: ssh's own gives a server three of its intervals, in a login too.
    if (step.on_jump_host) {
        // The client home's own bound would end the wait for the target's first words meanwhile.
        home_.add_config("ConnectTimeout 0");
        add_and_connect(QStringLiteral("behind slow"), server().port(), QStringLiteral("root"),
                        login + "@127.0.0.1:" + QString::number(slow.port()), QStringLiteral("127.0.0.1"),
                        {});
    } else {
        add_and_connect(QStringLiteral("slow"), slow.port(), login, {}, QStringLiteral("127.0.0.1"), {});
    }
    ASSERT_TRUE(shows(asked)) << screen_text().toStdString();
    const auto answered = std::chrono::steady_clock::now();
    if (user)
        give_password(*user);
    else
        type("1\r");
    // OpenSSH 9.2's sshd waits up to as long again before it answers a password (its delay against
    // timing attacks doubles until it exceeds the time the check took).
    ASSERT_TRUE(wait_prompt(2 * step.takes + 60s))
        << screen_text().toStdString() << window_->get_terminal_banner().toStdString();
    EXPECT_GE(std::chrono::steady_clock::now() - answered, step.takes) << "the server did take its time";
    EXPECT_EQ(window_->get_terminal_banner(), "");
    EXPECT_TRUE(run("echo in-after-$((6*7))", "in-after-42"));
    EXPECT_EQ(tab_status(), "connected");
}

INSTANTIATE_TEST_SUITE_P(Servers, SlowSignIn,
                         ::testing::Values(SlowStep{"PamStepOf30s", false, std::chrono::seconds(30)},
                                           SlowStep{"PamStepOf90s", false, std::chrono::seconds(90)},
                                           SlowStep{"PushApprovedAfter30s", true, std::chrono::seconds(30)},
                                           SlowStep{"PushApprovedAfter90s", true, std::chrono::seconds(90)},
                                           SlowStep{"PushOnAJumpHostApprovedAfter30s", true,
                                                    std::chrono::seconds(30), true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A keyboard-interactive question whose prompt ends with its line, typed text shown: nothing in
// the terminal's modes or its cursor tells it from a server that keeps ssh waiting.
TEST_F(LoginWait, AQuestionWhosePromptEndsItsLineWaitsForItsAnswer) {
    constexpr LoginLimits limits{std::chrono::seconds(2), std::chrono::seconds(4)};
    wire(*window_, store_, picker_, limits);
    peers::SshdOptions options;
    options.question = peers::PamQuestion{"Enter the code shown on your token:\n", "424242", {}};
    sshd_ = std::make_unique<peers::Sshd>(no_keys(), options);
    home_.trust(*sshd_);
    add_and_connect(QStringLiteral("token"), sshd_->port());
    ASSERT_TRUE(shows("Enter the code shown on your token:")) << screen_text().toStdString();
    linger(limits.after_answer + 2s);
    EXPECT_EQ(window_->get_terminal_banner(), "");
    EXPECT_EQ(tab_status(), "connected");
    type("424242\r");
    ASSERT_TRUE(wait_prompt()) << screen_text().toStdString() << window_->get_terminal_banner().toStdString();
    EXPECT_TRUE(run("echo token-$((6*7))", "token-42"));
}

// After an answer the server is given the longer limit, and the banner says that it did not go on:
// here a push that is never approved.
TEST_F(LoginWait, AServerThatDoesNotGoOnAfterTheAnswerEndsTheTabSayingSo) {
    constexpr LoginLimits limits{std::chrono::seconds(2), std::chrono::seconds(4)};
    wire(*window_, store_, picker_, limits);
    const QString not_gone_on =
        ended_because(QStringLiteral("the server did not go on within 4 s after the answer"));

    peers::SshdOptions options;
    options.question = peers::PamQuestion{"Passcode or option (1-2): ", "1", std::chrono::seconds(600)};
    peers::Sshd push(no_keys(), options);
    home_.trust(push);
    add_and_connect(QStringLiteral("push"), push.port());
    ASSERT_TRUE(shows("Passcode or option (1-2):")) << screen_text().toStdString();
    type("1\r");
    const auto answered = std::chrono::steady_clock::now();
    ASSERT_TRUE(pump_until([&] { return window_->get_terminal_banner() == not_gone_on; }, 30s))
        << window_->get_terminal_banner().toStdString();
    EXPECT_GE(std::chrono::steady_clock::now() - answered, limits.after_answer);
    EXPECT_EQ(tab_status(), "ended");
    push.kill();
}

// A jump host in front of a target that takes the connection and never says a word.
struct JumpHost {
    const char *name;
    bool password;       // it asks its password; else it takes the client's key
    bool trusted;        // its host key is known; else ssh asks about it on first use
    const char *banner;  // shown before the login
};

void PrintTo(const JumpHost &hop, std::ostream *out) { *out << hop.name; }

class SilentTarget : public LoginWait, public ::testing::WithParamInterface<JumpHost> {};

// Once the jump host has its answer and goes on, the target has been asked nothing: it is given
// the shorter limit, and the banner says that no answer came. A banner that leaves the cursor
// after its text is no question either.
TEST_P(SilentTarget, BehindAJumpHostThatWentOnEndsTheTabAsOneThatShowsNothing) {
    const JumpHost hop = GetParam();
    constexpr LoginLimits limits{std::chrono::seconds(2), std::chrono::seconds(120)};
    wire(*window_, store_, picker_, limits);
    // Only the program's limits apply to the wait for the target's first words.
    home_.add_config("ConnectTimeout 0");
    std::optional<peers::LocalUser> user;
    peers::SshdOptions options;
    options.banner = hop.banner;
    if (hop.password) {
        user.emplace();
        options.password_login = true;
    }
    peers::Sshd jump(hop.password ? no_keys() : home_.authorized_keys(), options);
    if (hop.trusted) home_.trust(jump);
    const peers::LoopbackListener silent = peers::listen_on_loopback(8);
    const QString login = user ? QString::fromStdString(user->name()) : QStringLiteral("root");
    add_and_connect(QStringLiteral("behind a jump host"), silent.port, QStringLiteral("root"),
                    login + "@127.0.0.1:" + QString::number(jump.port()), QStringLiteral("127.0.0.1"), {});
    // The target's time is counted from the last answer, or from the banner where nothing is asked.
    auto answered = std::chrono::steady_clock::now();
    if (!hop.trusted) {
        ASSERT_TRUE(shows("continue connecting")) << screen_text().toStdString();
        answered = std::chrono::steady_clock::now();
        type("yes\r");
        if (shows("Please type", 1s)) type("yes\r");
    }
    if (*hop.banner) {
        ASSERT_TRUE(shows(hop.banner)) << screen_text().toStdString();
    }
    if (user) {
        ASSERT_TRUE(shows("password:")) << screen_text().toStdString();
        answered = std::chrono::steady_clock::now();
        give_password(*user);
    }
    const QString unanswered = ended_because(QStringLiteral("no answer from the server within 2 s"));
    ASSERT_TRUE(pump_until([&] { return window_->get_terminal_banner() == unanswered; }, 60s))
        << window_->get_terminal_banner().toStdString() << "\n"
        << screen_text().toStdString();
    EXPECT_GE(std::chrono::steady_clock::now() - answered, limits.silent);
    EXPECT_EQ(tab_status(), "ended");
    ::close(silent.fd);
}

INSTANTIATE_TEST_SUITE_P(JumpHosts, SilentTarget,
                         ::testing::Values(JumpHost{"ThatAskedItsPassword", true, true, ""},
                                           JumpHost{"WhoseHostKeyWasAskedAbout", false, false, ""},
                                           JumpHost{"WithABannerThatEndsMidLine", false, true,
                                                    "Authorized use only. Press on"}),
                         [](const auto &info) { return std::string(info.param.name); });

// A server that sends its banner and then nothing has asked nothing, as a target or as a jump
// host: the tab ends within the shorter limit.
TEST_F(LoginWait, AServerThatSendsOnlyItsBannerEndsTheTabAsOneThatShowsNothing) {
    constexpr LoginLimits limits{std::chrono::seconds(2), std::chrono::seconds(60)};
    wire(*window_, store_, picker_, limits);
    home_.add_config("ConnectTimeout 0");
    std::mutex held_mutex;
    std::vector<int> held;
    peers::LoopbackAcceptor banner_only(8, [&](int fd) {
        static constexpr char BANNER[] = "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n";
        (void)::write(fd, BANNER, sizeof BANNER - 1);
        std::lock_guard lock(held_mutex);
        held.push_back(fd);
    });
    const QString unanswered = ended_because(QStringLiteral("no answer from the server within 2 s"));
    const QString port = QString::number(banner_only.port());
    add_and_connect(QStringLiteral("banner only"), banner_only.port());
    EXPECT_TRUE(pump_until([&] { return window_->get_terminal_banner() == unanswered; }, 30s))
        << window_->get_terminal_banner().toStdString();
    add_and_connect(QStringLiteral("via banner only"), 2222, QStringLiteral("root"), "127.0.0.1:" + port);
    ASSERT_EQ(window_->get_active_connection_tab(), 1000001);
    EXPECT_TRUE(pump_until(
        [&] { return tab_status(1) == "ended" && window_->get_terminal_banner() == unanswered; }, 30s))
        << window_->get_terminal_banner().toStdString();
    banner_only.stop();
    for (int fd : held) ::close(fd);
}

}  // namespace
}  // namespace app::sessions::ssh
