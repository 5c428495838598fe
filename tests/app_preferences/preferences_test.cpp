/*
 * Drives a real main window against a real settings store, a log ring and a local HTTPS endpoint,
 * and checks how preferences are read at start, applied and written back. The fixture points the
 * data, home and crash-report variables at per-test locations, and this has to happen before a
 * store is opened because the open call takes no path. Tests then start a window through the
 * wiring in wire_post_db, set properties and call the change methods by hand, and look at the
 * window, stored rows, crash guard, log lines and received requests. The log ring is shared by the
 * whole suite.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <QCoreApplication>

#include <algorithm>
#include <fstream>

#include "app/startup/startup.h"
#include "common/log.h"
#include "peers/core_application.h"
#include "peers/env_guard.h"
#include "peers/https_sink.h"
#include "window/main_window.h"

using common::crash_report::CrashGuardSlot;
using common::crash_report::CrashReportGuard;

namespace {

class Preferences : public testing::Test {
protected:
    static void SetUpTestSuite() {
        peers::ensure_core_application();
        common::log::init();
        common::crash_report::install_log_sink();
        // The ring holds 200 messages and drops the oldest when full. new_lines() works by index,
        // so its results hold only while the suite's messages fit in that number.
        LINES = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(200);
        common::log::attach_sink(LINES);
    }

    void SetUp() override {
        env_.set("XDG_DATA_HOME", (dir_.path() / "data").string());
        env_.set("HOME", (dir_.path() / "home").string());
        env_.set("USER", "prefuser");
        // Passes nullopt rather than an empty string, because an empty value already counts as the
        // switch being on, as the kill-switch test shows.
        env_.set("TERVIK_DISABLE_CRASH_REPORTS", std::nullopt);
        env_.set("QUINTARIS_CRASH_DSN", sink_.dsn());
        env_.set("QUINTARIS_CRASH_CA_FILE", sink_.ca_file().string());
        lines_before_ = LINES->last_raw().size();
    }

    // Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
    static db::Store open_store() {
        auto database = db::Database::open();
        EXPECT_TRUE(database) << (database ? "" : database.error().message());
        return std::make_shared<db::SharedStore>(std::move(database).value());
    }

    // A missing key and a failed read both come back as nullopt, so a caller cannot tell them
    // apart.
    static std::optional<std::string> stored(const db::Store &store, const std::string &key) {
        std::lock_guard lock(store->mutex);
        auto value = store->db.get_setting(key);
        return value ? *value : std::nullopt;
    }

    // A failed ASSERT leaves this helper but not the calling test, which carries on with the
    // failure recorded.
    static void store_setting(const db::Store &store, const std::string &key, const std::string &value) {
        std::lock_guard lock(store->mutex);
        ASSERT_TRUE(store->db.set_setting(key, value));
    }

    // One start: a fresh window wired to the store as start-up does it.
    struct Start {
        std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();
        // The slot starts out holding an empty optional. The wired handlers fill it when a crash
        // client starts and empty it when the client stops, so has_value() tells a test whether
        // one is running.
        CrashGuardSlot crash_guard = std::make_shared<std::optional<CrashReportGuard>>();
    };
    static Start start(const db::Store &store, db::CrashConsent consent) {
        Start s;
        app::startup::wire_post_db(*s.window, store, s.crash_guard, consent);
        return s;
    }

    // Log lines written since the test began.
    std::vector<std::string> new_lines() const {
        auto raw = LINES->last_raw();
        std::vector<std::string> lines;
        // With 12 lines in the ring at SetUp and 15 now, this copies indexes 12 to 14. The min
        // keeps the start within the vector. Payloads are views without a terminating null, hence
        // the explicit size.
        for (size_t i = std::min(lines_before_, raw.size()); i < raw.size(); ++i)
            lines.emplace_back(raw[i].payload.data(), raw[i].payload.size());
        return lines;
    }
    // Compares whole messages, so text with a variable tail needs has_line_starting() instead.
    size_t count_lines(const std::string &text) const {
        auto lines = new_lines();
        return size_t(std::count(lines.begin(), lines.end(), text));
    }
    bool has_line_starting(const std::string &prefix) const {
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test.
        for (const auto &line : new_lines())
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    }

    static inline std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> LINES;
    peers::TempDir dir_;
    peers::HttpsSink sink_;
    // Declared after the directory and the sink, so it is destroyed before them.
    EnvGuard env_;
    size_t lines_before_ = 0;
};

TEST_F(Preferences, StoredValuesApplyOnlyWhenExact) {
    // nullopt means no row is written. Values differing in case or by a space, such as "Dark" or "
    // 1", must give the same light, unpinned result as no row at all.
    struct Case {
        std::optional<std::string> theme, pinned;
        bool dark, is_pinned;
    };
    const std::vector<Case> cases = {
        {"dark", "1", true, true},     {"Dark", "true", false, false},
        {"light", "0", false, false},  {std::nullopt, std::nullopt, false, false},
        {"dark ", " 1", false, false},
    };
    auto store = open_store();
    for (const auto &c : cases) {
        {
            // The cases share one store, so earlier rows are cleared; otherwise the nullopt case
            // would read the previous case's values. The block ends before store_setting() takes
            // the same mutex.
            std::lock_guard lock(store->mutex);
            store->db.connection().exec("DELETE FROM settings");
        }
        if (c.theme) store_setting(store, "theme", *c.theme);
        if (c.pinned) store_setting(store, "toolbar_pinned", *c.pinned);
        auto s = start(store, db::CrashConsent::Denied);
        EXPECT_EQ(s.window->theme()->get_is_dark(), c.dark) << c.theme.value_or("<none>");
        EXPECT_EQ(s.window->get_toolbar_pinned(), c.is_pinned) << c.pinned.value_or("<none>");
    }
}

TEST_F(Preferences, ChoicesPersistAndApplyAtTheNextStart) {
    {
        auto store = open_store();
        auto s = start(store, db::CrashConsent::NotAsked);
        s.window->theme()->set_is_dark(true);
        s.window->theme_changed(true);
        s.window->set_toolbar_pinned(true);
        s.window->toolbar_pin_changed(true);
    }
    // Opens the database again, so the checks below read what was saved rather than the first
    // window's state.
    auto store = open_store();
    EXPECT_EQ(stored(store, "theme"), "dark");
    EXPECT_EQ(stored(store, "toolbar_pinned"), "1");
    auto next = start(store, db::CrashConsent::NotAsked);
    EXPECT_TRUE(next.window->theme()->get_is_dark());
    EXPECT_TRUE(next.window->get_toolbar_pinned());

    // The properties are left untouched here: the value saved comes from the argument, giving
    // "light" and "0" while the window was loaded as dark and pinned.
    next.window->theme_changed(false);
    next.window->toolbar_pin_changed(false);
    EXPECT_EQ(stored(store, "theme"), "light");
    EXPECT_EQ(stored(store, "toolbar_pinned"), "0");
}

TEST_F(Preferences, TheConsentQuestionIsAskedOnlyWhenNeverAnsweredAndReportsCanGoSomewhere) {
    auto store = open_store();
    struct Case {
        const char *dsn;  // nullptr: the sink's endpoint
        db::CrashConsent consent;
        bool asked, available;
    };
    const Case cases[] = {
        {nullptr, db::CrashConsent::NotAsked, true, true},
        {nullptr, db::CrashConsent::Granted, false, true},
        {nullptr, db::CrashConsent::Denied, false, true},
        {"", db::CrashConsent::NotAsked, false, false},
        {"not an endpoint", db::CrashConsent::NotAsked, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.dsn ? c.dsn : "<sink>") + " " + std::to_string(int(c.consent)));
        EnvGuard env;
        // A null dsn leaves the sink's endpoint from SetUp in force. An empty or malformed one
        // makes reporting unavailable, and then even NotAsked shows no question.
        if (c.dsn) env.set("QUINTARIS_CRASH_DSN", c.dsn);
        auto s = start(store, c.consent);
        EXPECT_EQ(s.window->get_consent_prompt_visible(), c.asked);
        EXPECT_EQ(s.window->get_crash_reporting_available(), c.available);
    }
    EnvGuard env;
    env.set("TERVIK_DISABLE_CRASH_REPORTS", "1");
    EXPECT_FALSE(start(store, db::CrashConsent::Denied).window->get_crash_reporting_available());
}

TEST_F(Preferences, AllowingSendsAScrubbedErrorAndAnsweringStopsTheQuestion) {
    // A consent value that is not recognised reads as NotAsked, so the question must appear
    // although a row exists.
    store_setting(open_store(), "crash_consent", "asked-before");
    ASSERT_EQ(db::crash_consent_state(), db::CrashConsent::NotAsked);
    auto store = open_store();
    auto s = start(store, db::crash_consent_state());
    ASSERT_TRUE(s.window->get_consent_prompt_visible());
    s.window->set_consent_prompt_visible(false);
    s.window->consent_response(true);

    EXPECT_TRUE(s.window->get_crash_reporting_enabled());
    EXPECT_TRUE(s.crash_guard->has_value());
    EXPECT_EQ(stored(store, "crash_consent"), "granted");
    EXPECT_EQ(stored(store, "crash_reporting"), "1");
    EXPECT_EQ(count_lines("Crash reporting enabled by first-run consent"), 1u);

    const std::string home = (dir_.path() / "home").string();
    // The installed log sink turns this error into a report. The message holds both the home path
    // and the user name, which must arrive as "~" and "<user>".
    common::log::get("app::test")->error("forced failure opening {}/notes for prefuser", home);
    // Destroying the guard sends what is queued before it returns, so the requests can be read
    // next without waiting.
    s.crash_guard->reset();
    const auto requests = sink_.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto event = peers::envelope_event(requests[0].body);
    EXPECT_EQ(event["release"], "Quintaris@0.4.1");
    EXPECT_EQ(event["logentry"]["message"], "forced failure opening ~/notes for <user>");
    // Searches the whole body, since the path or name could also appear in a field other than the
    // message.
    EXPECT_EQ(requests[0].body.find(home), std::string::npos);
    EXPECT_EQ(requests[0].body.find("prefuser"), std::string::npos);

    EXPECT_EQ(db::crash_consent_state(), db::CrashConsent::Granted);
    EXPECT_TRUE(db::crash_reporting_active_at_startup());
}

TEST_F(Preferences, AllowingWhileAClientRunsStartsNoSecond) {
    auto store = open_store();
    auto s = start(store, db::CrashConsent::NotAsked);
    s.window->crash_reporting_changed(true);
    auto running = common::crash_report::current_client();
    ASSERT_TRUE(running);
    s.window->consent_response(true);
    // The same client pointer shows that consent did not replace the running client, and the
    // missing log line shows that it did not report a start.
    EXPECT_EQ(common::crash_report::current_client(), running);
    EXPECT_EQ(count_lines("Crash reporting enabled by first-run consent"), 0u);
}

TEST_F(Preferences, NoThanksOrTheKillSwitchSendNothing) {
    // Both passes use the same data directory, so the second opens a store in which the first has
    // left a refusal.
    for (bool kill_switch : {false, true}) {
        EnvGuard env;
        if (kill_switch) env.set("TERVIK_DISABLE_CRASH_REPORTS", "");
        auto store = open_store();
        auto s = start(store, db::crash_consent_state());
        EXPECT_EQ(s.window->get_consent_prompt_visible(), !kill_switch);
        s.window->set_consent_prompt_visible(false);
        // Answers no in the first pass and yes in the second, where the kill switch must override
        // the yes.
        s.window->consent_response(!kill_switch ? false : true);
        EXPECT_FALSE(s.crash_guard->has_value()) << kill_switch;
        EXPECT_FALSE(s.window->get_crash_reporting_enabled()) << kill_switch;
        s.window->crash_reporting_changed(true);
        if (kill_switch) {
            EXPECT_FALSE(s.crash_guard->has_value());
            EXPECT_FALSE(s.window->get_crash_reporting_enabled());
        } else {
            // Turns the client started just above off again, so the error logged next finds none
            // to send it.
            s.window->crash_reporting_changed(false);
        }
        common::log::get("app::test")->error("must not be sent");
        s.crash_guard->reset();
    }
    // Nothing arriving can only be shown by waiting, so this gives a stray request 300 ms to turn
    // up.
    EXPECT_FALSE(sink_.wait_for_requests(1, std::chrono::milliseconds(300)));
    EXPECT_EQ(count_lines("Crash reporting declined by first-run consent"), 1u);
}

TEST_F(Preferences, TheHelpSwitchStartsOneClientAndOffRefusesConsent) {
    auto store = open_store();
    auto s = start(store, db::CrashConsent::Granted);
    s.window->set_crash_reporting_enabled(true);
    s.window->crash_reporting_changed(true);
    auto first = common::crash_report::current_client();
    s.window->crash_reporting_changed(true);
    EXPECT_EQ(common::crash_report::current_client(), first);
    EXPECT_TRUE(first);
    // The message is logged per call, not per client started: two calls give two lines but one
    // client.
    EXPECT_EQ(count_lines("Crash reporting enabled via settings"), 2u);

    common::log::get("app::test")->error("sent before switching off");
    s.window->set_crash_reporting_enabled(false);
    s.window->crash_reporting_changed(false);
    EXPECT_EQ(sink_.requests().size(), 1u) << "queued reports are sent before the client stops";
    EXPECT_FALSE(s.crash_guard->has_value());
    EXPECT_FALSE(common::crash_report::current_client());
    // Switching off with no client running must be harmless; it still logs a second line.
    s.window->crash_reporting_changed(false);
    EXPECT_EQ(count_lines("Crash reporting disabled via settings"), 2u);

    EXPECT_EQ(stored(store, "crash_consent"), "denied");
    EXPECT_EQ(stored(store, "crash_reporting"), "0");
    EXPECT_EQ(db::crash_consent_state(), db::CrashConsent::Denied);
    EXPECT_FALSE(db::crash_reporting_active_at_startup());
}

TEST_F(Preferences, AStoreThatRefusesWritesStillAppliesEveryChoice) {
    auto store = open_store();
    // These rows go in before the trigger exists, as it would refuse the second one. They also
    // make a partial write visible: consent would read "granted" instead of "denied".
    store_setting(store, "crash_consent", "denied");
    store_setting(store, "crash_reporting", "0");
    {
        std::lock_guard lock(store->mutex);
        // The switch's write is refused, and with it the consent's: the two are one change.
        store->db.connection().exec(
            "CREATE TRIGGER refuse_switch BEFORE INSERT ON settings WHEN NEW.key = 'crash_reporting' "
            "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    }
    auto s = start(store, db::CrashConsent::NotAsked);
    s.window->consent_response(true);
    EXPECT_TRUE(s.crash_guard->has_value());
    EXPECT_TRUE(s.window->get_crash_reporting_enabled());
    EXPECT_EQ(stored(store, "crash_consent"), "denied");
    EXPECT_EQ(stored(store, "crash_reporting"), "0");
    EXPECT_TRUE(has_line_starting("Failed to persist crash-reporting consent: refused by test"));

    {
        std::lock_guard lock(store->mutex);
        // SQLite now refuses writes on this connection but still answers reads, so stored() keeps
        // working for the checks below.
        store->db.connection().exec("PRAGMA query_only = ON");
    }
    s.window->theme()->set_is_dark(true);
    s.window->theme_changed(true);
    s.window->toolbar_pin_changed(true);
    s.window->crash_reporting_changed(false);
    EXPECT_TRUE(s.window->theme()->get_is_dark());
    // The client stops even though the switch's new value could not be saved.
    EXPECT_FALSE(s.crash_guard->has_value());
    EXPECT_EQ(stored(store, "theme"), std::nullopt);
    EXPECT_EQ(stored(store, "crash_consent"), "denied");
    EXPECT_TRUE(has_line_starting("Failed to persist theme setting: "));
    EXPECT_TRUE(has_line_starting("Failed to persist toolbar pin setting: "));
    EXPECT_TRUE(has_line_starting("Failed to persist crash-reporting preference: "));
}

// A damaged store moved aside at start is told once, with the moved file's path.
TEST_F(Preferences, ADamagedStoreMovedAsideIsToldOnceWithItsPath) {
    std::filesystem::create_directories(dir_.path() / "data" / "quintaris");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the store is opened.
    std::ofstream(dir_.path() / "data" / "quintaris" / db::STORE_FILE_NAME) << "not a database";
    // Run 0 meets the damaged file and moves it aside; run 1 opens the fresh store left by run 0.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto database = db::Database::open();
        ASSERT_TRUE(database);
        // A new window per run, so an empty error text in run 1 cannot be confused with one left
        // over from run 0.
        MainWindow window;
        app::startup::tell_moved_aside_store(window, *database);
        if (run == 1) {
            EXPECT_EQ(window.get_connection_error(), "") << "the next start opens the fresh store quietly";
            continue;
        }
        ASSERT_TRUE(database->moved_aside_to());
        EXPECT_EQ(window.get_connection_error_title(), "Damaged connection store");
        EXPECT_EQ(
            window.get_connection_error(),
            QString("The damaged connection store was moved aside to %1, where it is kept. Quintaris started "
                    "with an empty one.")
                .arg(QString::fromStdString(database->moved_aside_to()->string())));
    }
}

}  // namespace
