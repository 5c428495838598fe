#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peers/process_counts.h"
#include "ssh/session.h"

namespace ssh::session {
namespace {

using namespace std::chrono_literals;

// Collects a session's notices as the reader thread reports them.
struct Notices {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Notice> seen;

    NoticeCallback callback() {
        return [this](const Notice &notice) {
            std::lock_guard lock(mutex);
            seen.push_back(notice);
            changed.notify_all();
        };
    }
    std::optional<Exited> wait_end(std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, limit,
                         [&] { return !seen.empty() && std::holds_alternative<Exited>(seen.back()); });
        if (seen.empty() || !std::holds_alternative<Exited>(seen.back())) return std::nullopt;
        return std::get<Exited>(seen.back());
    }
    std::optional<ExitInfo> wait_exit(std::chrono::milliseconds limit = 10s) {
        const auto end = wait_end(limit);
        if (!end) return std::nullopt;
        EXPECT_EQ(end->timed_out, LoginTimeout::None) << "a child that ended by itself";
        return end->info;
    }
    std::size_t outputs() {
        std::lock_guard lock(mutex);
        return seen.size();
    }
};

const command::Environment ENV = {{"PATH", "/usr/bin:/bin"}};

std::unique_ptr<SshSession> start(const std::string &script, Notices &notices, std::uint16_t cols = 80,
                                  std::uint16_t rows = 24, LoginLimits limits = {}) {
    auto session = SshSession::spawn("/bin/sh", {"-c", script}, ENV, cols, rows, notices.callback(), limits);
    if (!session) throw std::runtime_error(session.error().joined());
    return std::move(*session);
}

std::string screen_text(SshSession &session) {
    std::lock_guard lock(session.terminal()->mutex);
    const terminal::Terminal &terminal = session.terminal()->terminal;
    std::string out;
    for (unsigned row = 0; row < terminal.rows(); ++row) {
        for (const terminal::Cell &cell : terminal.screen_row(row))
            if (cell.width) out += char(cell.ch < 0x80 ? cell.ch : '?');
        out += '\n';
    }
    return out;
}

bool wait_for_text(SshSession &session, const std::string &text, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (screen_text(session).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(SshSession, OutputReachesTheTerminalThenOutputAndExitedComeLast) {
    Notices notices;
    auto session = start("printf 'hello\\r\\n'; exit 3", notices);
    const auto exit = notices.wait_exit();
    ASSERT_TRUE(exit);
    EXPECT_EQ(*exit, (ExitInfo{3, std::nullopt}));
    EXPECT_NE(screen_text(*session).find("hello"), std::string::npos);
    std::lock_guard lock(notices.mutex);
    ASSERT_GE(notices.seen.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Output>(notices.seen[notices.seen.size() - 2]));
}

TEST(SshSession, AChildEndedByASignalReportsTheSignalOnly) {
    Notices notices;
    auto session = start("kill -TERM $$", notices);
    EXPECT_EQ(notices.wait_exit(), (ExitInfo{std::nullopt, SIGTERM}));
}

TEST(SshSession, KeysReachTheChildInOrderAfterTheTerminalsReplies) {
    Notices notices;
    // The child asks for the device attributes, then echoes in hex everything it reads.
    auto session =
        start("stty raw -echo; printf '\\033[c'; head -c 9 | od -An -tx1 | tr -d ' \\n'; echo", notices);
    while (notices.outputs() == 0) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(session->send_input("k"));
    ASSERT_TRUE(session->send_input("!"));
    ASSERT_TRUE(notices.wait_exit());
    // ESC [ ? 6 2 ; c, then the two keys.
    EXPECT_NE(screen_text(*session).find("1b5b3f36323b636b21"), std::string::npos) << screen_text(*session);
}

TEST(SshSession, ResizeReachesTheChildAndZeroCountsAsOne) {
    Notices notices;
    auto session = start("stty raw -echo; while read -r _; do stty size; done", notices);
    session->resize(0, 0);
    {
        std::lock_guard lock(session->terminal()->mutex);
        EXPECT_EQ(session->terminal()->terminal.cols(), 1u);
    }
    session->resize(100, 30);
    ASSERT_TRUE(session->send_input("\n"));
    EXPECT_TRUE(wait_for_text(*session, "30 100")) << screen_text(*session);
}

TEST(SshSession, AFullQueueRefusesWithoutBlockingAndClosingStillEndsPromptly) {
    Notices notices;
    // The child never reads, and a process in a session of its own keeps the slave open after the
    // child is gone: the writer is stuck on a full terminal until the session's stop flag says so.
    auto session = start("setsid sleep 30 & echo pid=$!; exec sleep 30", notices);
    ASSERT_TRUE(wait_for_text(*session, "pid="));
    const std::string text = screen_text(*session);
    const pid_t holder = std::stoi(text.substr(text.find("pid=") + 4));
    const std::string chunk(1024, 'x');
    bool full = false;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 20000 && !full; ++i) {
        auto sent = session->send_input(chunk);
        full = !sent && sent.error() == InputError::Full;
    }
    EXPECT_TRUE(full);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    const auto closing = std::chrono::steady_clock::now();
    session.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 3s);
    kill(holder, SIGKILL);
}

TEST(SshSession, DroppingEndsAChildThatIgnoresHangUp) {
    Notices notices;
    auto session = start("trap '' HUP; echo ready; while :; do sleep 1; done", notices);
    ASSERT_TRUE(wait_for_text(*session, "ready"));
    const auto closing = std::chrono::steady_clock::now();
    session.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 2s);
    EXPECT_EQ(notices.wait_exit(1s), (ExitInfo{std::nullopt, SIGKILL}));
}

TEST(SshSession, InputAfterTheWriterEndedIsRefusedAsClosed) {
    Notices notices;
    auto session = start("exit 0", notices);
    ASSERT_TRUE(notices.wait_exit());
    // Once the terminal's buffer is full, the writer finds nobody reading and ends (a generous
    // bound: under ThreadSanitizer on a busy machine that took up to 25 s).
    bool closed = false;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        auto sent = session->send_input(std::string(4096, 'x'));
        closed = !sent && sent.error() == InputError::Closed;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(closed);
}

// The children below stand for ssh before its remote session begins: on a terminal in line mode,
// waiting on a server that says nothing, or asking the user a question (as ssh does, reading the
// answer from the terminal).
constexpr LoginLimits SHORT_LIMITS{std::chrono::seconds(1), std::chrono::seconds(3)};

TEST(SshSession, AChildKeptWaitingWithNothingAskedIsEndedAsUnanswered) {
    const std::vector<std::string> scripts = {
        "exec sleep 30",
        // ssh's notes (a host key added to known_hosts) ask nothing.
        "printf 'Warning: Permanently added [127.0.0.1]:2222 to the list of known hosts.\r\n'; exec sleep 30",
        // Nor does a banner that leaves the cursor after its text.
        "printf 'Authorized use only. Press on'; exec sleep 30",
    };
    for (const auto &script : scripts) {
        Notices notices;
        const auto started = std::chrono::steady_clock::now();
        auto session = start(script, notices, 80, 24, SHORT_LIMITS);
        const auto end = notices.wait_end(10s);
        ASSERT_TRUE(end) << script;
        EXPECT_EQ(end->timed_out, LoginTimeout::NothingAsked) << script;
        EXPECT_EQ(end->info, (ExitInfo{std::nullopt, SIGHUP}));
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_GE(waited, SHORT_LIMITS.silent) << script;
        EXPECT_LT(waited, SHORT_LIMITS.after_answer) << script;
    }
}

// Starts `script`, which asks a question ending in `prompt`; checks that the question is never timed,
// answers it with `answer` and checks that the child is then ended as `ends`, no sooner than `at_least`.
void expect_timed_from_the_answer(const std::string &script, const std::string &prompt,
                                  const std::string &answer, LoginTimeout ends,
                                  std::chrono::milliseconds at_least) {
    Notices notices;
    auto session = start(script, notices, 80, 24, SHORT_LIMITS);
    ASSERT_TRUE(wait_for_text(*session, prompt)) << script;
    EXPECT_FALSE(notices.wait_end(2 * SHORT_LIMITS.silent)) << "a question is never timed: " << script;
    ASSERT_TRUE(session->send_input(answer));
    const auto answered = std::chrono::steady_clock::now();
    const auto end = notices.wait_end(10s);
    ASSERT_TRUE(end) << script;
    EXPECT_EQ(end->timed_out, ends) << script << "\n" << screen_text(*session);
    EXPECT_GE(std::chrono::steady_clock::now() - answered, at_least) << script;
}

TEST(SshSession, AnAnswerGivesTheServerTheLongerLimitToGoOn) {
    const std::vector<std::string> scripts = {
        // A password question: the prompt, echo off until the answer's line end.
        "printf 'password: '; stty -echo; read -r pw; stty echo; echo; exec sleep 30",
        // A push login: the option is typed where it is shown; the approval then keeps it waiting.
        "printf 'Passcode or option (1-2): '; read -r option; exec sleep 30",
        // A question whose prompt ends with its line, typed text shown.
        "printf 'Enter the code shown on your token:\r\n'; read -r code; exec sleep 30",
    };
    for (const auto &script : scripts)
        expect_timed_from_the_answer(script, ":", "1\r", LoginTimeout::AfterAnswer,
                                     SHORT_LIMITS.after_answer);
}

// A jump hop's question, asked by a process below the child that reads /dev/tty and writes to the
// child through a pipe, as ssh's jump hops do. After the answer its server has the longer limit
// while the hop is still logging in; once the hop forwards (its output on /dev/null, as ssh puts
// it then), the next server has been asked nothing and is given the shorter one.
TEST(SshSession, AJumpHopsServerKeepsTheLongerLimitUntilTheHopGoesOn) {
    struct Case {
        const char *after_answer;
        LoginTimeout ends;
        std::chrono::milliseconds at_least;
    };
    const Case cases[] = {
        {"exec sleep 30", LoginTimeout::AfterAnswer, SHORT_LIMITS.after_answer},
        {"exec sleep 30 > /dev/null", LoginTimeout::NothingAsked, SHORT_LIMITS.silent},
    };
    for (const Case &c : cases) {
        const std::string hop = "sh -c \"printf 'password: ' > /dev/tty; read -r pw < /dev/tty; " +
                                std::string(c.after_answer) + "\" | sleep 30";
        expect_timed_from_the_answer(hop, "password:", "secret\r", c.ends, c.at_least);
    }
}

TEST(SshSession, OpenQuestionsAndAStartedSessionAreNeverTimed) {
    const std::vector<std::string> scripts = {
        // The host-key question: typed text is shown, the prompt stays open on its line.
        "printf 'Are you sure you want to continue connecting (yes/no/[fingerprint])? '; read -r answer",
        // A hidden prompt whose line has ended.
        "stty -echo; printf 'Verification code:\r\n'; exec sleep 30",
        // A prompt whose line has ended, typed text shown, read by a jump hop's process below the
        // child through /dev/tty (as ssh reads its answers).
        "sh -c \"printf 'Enter the code shown on your token:\\r\\n'; read -r code < /dev/tty\"; exec sleep "
        "30",
        // The same question asked again after its first answer.
        "printf 'Code:\r\n'; read -r code; printf 'Wrong code. Code:\r\n'; read -r code; exec sleep 30",
        // The remote session has begun (ssh switches to raw mode), also after line mode comes back.
        "stty raw -echo; exec sleep 30",
        "stty raw -echo; sleep 0.3; stty sane; exec sleep 30",
    };
    std::vector<std::unique_ptr<Notices>> notices;
    std::vector<std::unique_ptr<SshSession>> sessions;
    for (const auto &script : scripts) {
        notices.push_back(std::make_unique<Notices>());
        sessions.push_back(start(script, *notices.back(), 80, 24, SHORT_LIMITS));
    }
    ASSERT_TRUE(wait_for_text(*sessions[3], "Code:"));
    ASSERT_TRUE(sessions[3]->send_input("0\r"));
    std::this_thread::sleep_for(2 * SHORT_LIMITS.silent);
    for (std::size_t i = 0; i < scripts.size(); ++i)
        EXPECT_FALSE(notices[i]->wait_end(0ms)) << scripts[i] << "\n" << screen_text(*sessions[i]);
}

// A session whose remote side has begun and says nothing, and a login whose question waits for the
// user, cost no wake-ups of the reader and the writer; the question is still answered and timed.
TEST(SshSession, AnIdleSessionAndAStandingQuestionWakeForNothing) {
    Notices idle_notices, asking_notices;
    auto idle = start("stty raw -echo; exec sleep 30", idle_notices, 80, 24, SHORT_LIMITS);
    auto asking = start("printf 'password: '; stty -echo; read -r pw; stty echo; echo; exec sleep 30",
                        asking_notices, 80, 24, SHORT_LIMITS);
    ASSERT_TRUE(wait_for_text(*asking, "password:"));
    std::this_thread::sleep_for(ANSWER_TAKEN + 500ms);
    std::map<std::string, std::uint64_t> before;
    for (const char *name : {"ssh-reader", "ssh-writer"})
        before[name] = peers::switches_of_threads_named(name);
    std::this_thread::sleep_for(2s);
    for (const char *name : {"ssh-reader", "ssh-writer"})
        EXPECT_LE(peers::switches_of_threads_named(name) - before[name], 2u) << name;
    ASSERT_TRUE(asking->send_input("secret\r"));
    const auto end = asking_notices.wait_end(10s);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->timed_out, LoginTimeout::AfterAnswer);
    EXPECT_FALSE(idle_notices.wait_end(0ms));
}

}  // namespace
}  // namespace ssh::session
