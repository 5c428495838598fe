/*
 * Drives the crash client end to end against a local HTTPS sink. The tests in the first half set
 * the environment, start the client, write log lines and release the guard, which flushes the
 * queue, before they look at what the sink received. The second half runs a separate probe program
 * that dies or exits, and reads both its events and its crash log. Environment variables and log
 * sinks belong to the whole process, so the fixture resets the variables for each test and
 * attaches the sinks once.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "common/crash_report/crash_reporting.h"
#include "common/log.h"
#include "peers/env_guard.h"
#include "peers/https_sink.h"

using common::crash_report::init_crash_reporting;
using nlohmann::json;

namespace {

// Log sinks are attached once for the suite, since each test logs through the same process-wide
// logging. The environment is set again per test, with a known home and user name so that the
// tests can tell what scrubbing must replace.
class CrashClient : public testing::Test {
protected:
    static void SetUpTestSuite() {
        common::log::init();
        common::crash_report::install_log_sink();
        // Holds the newest 500 lines across the tests of the suite; older ones drop out and can no
        // longer be counted.
        LINES = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(500);
        common::log::attach_sink(LINES);
    }
    static size_t count_lines(const std::string &text) {
        size_t count = 0;
        // The payload is the bare message without time or level, so a line counts only when its
        // whole text is equal.
        for (const auto &line : LINES->last_raw())
            if (std::string_view(line.payload.data(), line.payload.size()) == text) ++count;
        return count;
    }
    void SetUp() override {
        // A switch inherited from the surrounding environment would keep the client from starting.
        env_.set("TERVIK_DISABLE_CRASH_REPORTS", std::nullopt);
        env_.set("HOME", "/home/demo");
        env_.set("USER", "demo");
    }
    // Points the client at the sink and trusts the sink's certificate.
    void configure(const peers::HttpsSink &sink, bool trust = true) {
        // Has to be set before init_crash_reporting(), which starts no client without an endpoint.
        env_.set("QUINTARIS_CRASH_DSN", sink.dsn());
        // Without the CA file the client has no reason to accept the sink's certificate, and the
        // handshake fails.
        env_.set("QUINTARIS_CRASH_CA_FILE", trust ? std::optional(sink.ca_file().string()) : std::nullopt);
    }
    static std::shared_ptr<spdlog::logger> log() { return common::log::get("crash_test"); }

    static inline std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> LINES;
    EnvGuard env_;
};

// Keeps the order of requests(), which the test of queued errors relies on.
std::vector<json> events_of(const peers::HttpsSink &sink) {
    std::vector<json> events;
    for (const auto &request : sink.requests()) events.push_back(peers::envelope_event(request.body));
    return events;
}

TEST_F(CrashClient, AnErrorLineArrivesAsOneScrubbedEventWithItsBreadcrumbs) {
    peers::HttpsSink sink;
    configure(sink);
    auto guard = init_crash_reporting();
    ASSERT_TRUE(guard);
    log()->info("connecting as demo from /home/demo/.ssh");
    log()->warn("slow answer");
    // Neither this line nor the next may become a breadcrumb, although the next one has the same
    // level as the first line, which does.
    log()->debug("debug detail");
    log()->info("input-debug: send keyboard tab=1 flags=0 code=30 ok=true");
    log()->error("cannot read /home/demo/file.txt for demo");
    // Releasing the guard waits for the queued event, so the sink can be read right after it.
    guard.reset();

    const auto requests = sink.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto &request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/42/envelope/");
    EXPECT_EQ(request.headers.at("content-type"), "application/x-sentry-envelope");
    EXPECT_NE(request.headers.at("x-sentry-auth").find("sentry_key=0123456789abcdef0123456789abcdef"),
              std::string::npos);
    // The search covers the raw body, so a path or user name left in any field, breadcrumbs
    // included, is found.
    EXPECT_EQ(request.body.find("/home/demo"), std::string::npos);
    EXPECT_EQ(request.body.find("demo"), std::string::npos);

    const json event = peers::envelope_event(request.body);
    ASSERT_TRUE(event.is_object());
    EXPECT_EQ(event["release"], "Quintaris@0.4.1");
    EXPECT_EQ(event["level"], "error");
    EXPECT_EQ(event["logger"], "crash_test");
    // The home path has to be replaced before the user name: the other way round,
    // "/home/demo/file.txt" would become "/home/<user>/file.txt" and no longer match the home
    // directory.
    EXPECT_EQ(event["logentry"]["message"], "cannot read ~/file.txt for <user>");
    EXPECT_FALSE(event.contains("environment"));
    EXPECT_FALSE(event.contains("server_name"));
    std::vector<std::string> crumbs;
    for (const auto &crumb : event["breadcrumbs"]["values"])
        crumbs.push_back(crumb["level"].get<std::string>() + " " + crumb["message"].get<std::string>());
    EXPECT_NE(std::find(crumbs.begin(), crumbs.end(), "info connecting as <user> from ~/.ssh"), crumbs.end());
    EXPECT_NE(std::find(crumbs.begin(), crumbs.end(), "warning slow answer"), crumbs.end());
    for (const auto &crumb : crumbs) {
        EXPECT_EQ(crumb.find("debug detail"), std::string::npos);
        EXPECT_EQ(crumb.find("input-debug"), std::string::npos);
    }
}

TEST_F(CrashClient, AServiceWithAnUntrustedCertificateReceivesNothing) {
    peers::HttpsSink sink;
    configure(sink, false);
    auto guard = init_crash_reporting();
    ASSERT_TRUE(guard);
    log()->error("this must not arrive");
    // The sender may be slow to try under load: wait for its refused handshake, not a fixed time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (sink.failed_handshakes() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    guard.reset();
    EXPECT_TRUE(sink.requests().empty());
    // A failed handshake shows that the client did try, so the empty request list comes from the
    // refusal and not from a client that sent nothing.
    EXPECT_GE(sink.failed_handshakes(), 1);
}

TEST_F(CrashClient, ReleasingTheGuardSendsEverythingQueuedFirst) {
    peers::HttpsSink sink;
    configure(sink);
    auto guard = init_crash_reporting();
    ASSERT_TRUE(guard);
    for (int i = 0; i < 12; ++i) log()->error("queued error {}", i);
    guard.reset();
    const auto events = events_of(sink);
    ASSERT_EQ(events.size(), 12u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(events[i]["logentry"]["message"], "queued error " + std::to_string(i));

    // The log sink is still attached but has no client behind it now, so a 13th request must not
    // come.
    log()->error("after the release");
    EXPECT_FALSE(sink.wait_for_requests(13, std::chrono::milliseconds(300)));
}

TEST_F(CrashClient, ReleasingTheGuardWaitsAtMostTwoSecondsForAHangingService) {
    peers::HttpsSink sink(peers::HttpsSink::Mode::Stall);
    configure(sink);
    auto guard = init_crash_reporting();
    ASSERT_TRUE(guard);
    log()->error("never answered");
    const auto started = std::chrono::steady_clock::now();
    guard.reset();
    const auto waited = std::chrono::steady_clock::now() - started;
    // The upper bound is the two-second limit plus 300 ms of slack. The lower one shows that the
    // release really waited for the pending event instead of dropping it at once.
    EXPECT_LT(waited, std::chrono::milliseconds(2300));
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
}

TEST_F(CrashClient, KeepsTheNewestHundredBreadcrumbs) {
    peers::HttpsSink sink;
    configure(sink);
    auto guard = init_crash_reporting();
    ASSERT_TRUE(guard);
    for (int i = 0; i < 150; ++i) log()->info("step {}", i);
    log()->error("after the steps");
    guard.reset();
    const auto events = events_of(sink);
    ASSERT_EQ(events.size(), 1u);
    const auto &crumbs = events[0]["breadcrumbs"]["values"];
    // Of 150 steps the first 50, numbered 0 to 49, are pushed out. The error is the event itself
    // and not one of its own breadcrumbs, so the last crumb is step 149.
    ASSERT_EQ(crumbs.size(), 100u);
    EXPECT_EQ(crumbs.front()["message"], "step 50");
    EXPECT_EQ(crumbs.back()["message"], "step 149");
}

TEST_F(CrashClient, StartsOnlyWithAUsableEndpointAndNoKillSwitch) {
    peers::HttpsSink sink;
    struct Case {
        const char *name;
        std::optional<std::string> kill_switch;
        std::optional<std::string> dsn;
    };
    // An empty kill switch still counts as set. The switch and the empty endpoint each appear
    // twice, so that the counts below can show that a repeated reason is logged once.
    const std::vector<Case> cases = {
        {"kill switch with a value", "1", sink.dsn()},
        {"kill switch empty", "", sink.dsn()},
        {"empty endpoint", std::nullopt, ""},
        {"plain http", std::nullopt,
         "http://0123456789abcdef0123456789abcdef@127.0.0.1:" + std::to_string(sink.port()) + "/42"},
        {"no key", std::nullopt, "https://127.0.0.1:" + std::to_string(sink.port()) + "/42"},
        {"empty endpoint again", std::nullopt, ""},
    };
    for (const auto &c : cases) {
        EnvGuard env;
        env.set("TERVIK_DISABLE_CRASH_REPORTS", c.kill_switch);
        env.set("QUINTARIS_CRASH_DSN", c.dsn);
        env.set("QUINTARIS_CRASH_CA_FILE", sink.ca_file().string());
        auto guard = init_crash_reporting();
        EXPECT_FALSE(guard) << c.name;
        EXPECT_FALSE(common::crash_report::current_client()) << c.name;
        // Passes through the attached log sink with no client running, so nothing may reach the
        // server.
        log()->error("must not be sent: {}", c.name);
    }
    EXPECT_FALSE(sink.wait_for_requests(1, std::chrono::milliseconds(300)));
    // Each reason is given once per process, and never with the endpoint's key.
    EXPECT_EQ(count_lines("Crash reporting is switched off by TERVIK_DISABLE_CRASH_REPORTS"), 1u);
    EXPECT_EQ(count_lines("Crash reporting is not configured (no QUINTARIS_CRASH_DSN); no reports are sent"),
              1u);
    EXPECT_EQ(count_lines("Crash reporting is not started: the DSN must be an https:// address"), 1u);
    for (const auto &line : LINES->last_raw())
        EXPECT_EQ(std::string_view(line.payload.data(), line.payload.size()).find("0123456789abcdef"),
                  std::string_view::npos);
}

// The probe program, started as the program starts crash reporting, then failing.
struct ProbeRun {
    // The raw wait status, to be read with WIFSIGNALED, WEXITSTATUS and the like.
    int status = 0;
    std::vector<json> events;
    std::string crash_log;
};

// Runs the probe in its given mode with a home and data directory of its own, so that its crash
// log starts out absent, and collects what it left behind once it has ended.
ProbeRun run_probe(const std::string &mode) {
    peers::HttpsSink sink;
    peers::TempDir dir;
    const auto home = dir.path() / "home";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(dir.path() / "data");
    peers::Process probe({CRASH_PROBE, mode},
                         {{"QUINTARIS_CRASH_DSN", sink.dsn()},
                          {"QUINTARIS_CRASH_CA_FILE", sink.ca_file().string()},
                          {"HOME", home.string()},
                          {"USER", "probeuser"},
                          {"XDG_DATA_HOME", (dir.path() / "data").string()}},
                         dir.path() / "probe.log");
    // Bounds the wait for a probe that hangs; stop() is called in either case and gives the
    // status.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (probe.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ProbeRun run;
    run.status = probe.stop();
    run.events = events_of(sink);
    // If the probe wrote no crash log, the stream fails to open and the text stays empty, which
    // the normal-exit test relies on.
    std::ifstream log(dir.path() / "data" / "quintaris" / "crash.log");
    std::stringstream text;
    text << log.rdbuf();
    run.crash_log = text.str();
    return run;
}

TEST(CrashCapture, FatalErrorsArriveAsEventsAndStillReachTheCrashLog) {
    struct Case {
        std::string mode;
        int signal;
        std::string type;
        std::string value;
    };
    // An uncaught exception ends in std::terminate and abort(), hence SIGABRT, yet the event must
    // name the exception's type and message rather than the signal.
    const std::vector<Case> cases = {
        {"throw", SIGABRT, "std::runtime_error", "probe failure reading ~/notes.txt"},
        {"segv", SIGSEGV, "SIGSEGV", "fatal signal SIGSEGV"},
    };
    for (const auto &c : cases) {
        const ProbeRun run = run_probe(c.mode);
        // Reporting must not swallow the failure: the process still has to die of the signal.
        ASSERT_TRUE(WIFSIGNALED(run.status)) << c.mode << " status " << run.status;
        EXPECT_EQ(WTERMSIG(run.status), c.signal) << c.mode;
        ASSERT_EQ(run.events.size(), 1u) << c.mode;
        const json &event = run.events[0];
        EXPECT_EQ(event["level"], "fatal");
        EXPECT_EQ(event["release"], "Quintaris@0.4.1");
        const json &exception = event["exception"]["values"][0];
        EXPECT_EQ(exception["type"], c.type) << c.mode;
        EXPECT_EQ(exception["value"], c.value) << c.mode;
        EXPECT_EQ(exception["mechanism"]["handled"], false);
        EXPECT_FALSE(exception["stacktrace"]["frames"].empty()) << c.mode;
        EXPECT_EQ(event["threads"]["values"][0]["name"], "probe-main");
        // The line logged before the failure has to survive into the fatal event, with the home
        // directory already replaced.
        EXPECT_EQ(event["breadcrumbs"]["values"].back()["message"], "probe started in ~") << c.mode;
        EXPECT_NE(run.crash_log.find("---- Quintaris 0.4.1-beta.2 panic ----\n"), std::string::npos)
            << c.mode;
        EXPECT_NE(run.crash_log.find("  thread: probe-main\n"), std::string::npos) << c.mode;
    }
}

TEST(CrashCapture, ANormalExitFlushesTheLastError) {
    const ProbeRun run = run_probe("error");
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0]["logentry"]["message"], "probe error in ~");
    // A logged error is sent as an event but is no panic, so it leaves the crash log untouched.
    EXPECT_TRUE(run.crash_log.empty());
}

}  // namespace
