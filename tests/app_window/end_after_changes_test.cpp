// The end on a signal waits for the user's changes on their way to the store, no longer than
// CHANGES_WAIT_AT_END: what the store refused meanwhile, or what is still on its way then, is
// logged as not saved, and the writes still queued then are dropped, their changes ending with them.
#include "app/startup/end_after_changes.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <chrono>
#include <future>
#include <thread>

#include "peers/core_application.h"
#include "peers/log_capture.h"
#include "peers/process.h"
#include "peers/wait.h"
#include "window/change_in_flight.h"
#include "window/main_window.h"

namespace {

using namespace std::chrono_literals;

class EndAfterChanges : public testing::Test {
protected:
    static void SetUpTestSuite() { peers::ensure_core_application(); }
    void SetUp() override {
        peers::use_home(dir_.path());
        auto opened = db::Database::open();
        ASSERT_TRUE(opened) << opened.error().joined();
        store_ = std::make_shared<db::SharedStore>(std::move(opened).value());
    }

    // Runs the event loop until `done` holds.
    template <class F>
    bool pump_until(F done, std::chrono::milliseconds limit = 20s) {
        return peers::wait_until(done, limit, [] {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(5ms);
        });
    }

    peers::TempDir dir_;
    db::Store store_;
    MainWindow window_;
    peers::LogCapture log_;
    bool ended_ = false;
};

TEST_F(EndAfterChanges, EndsOnceTheChangesHaveEndedAndLogsTheOnesNotStored) {
    app::startup::end_after_changes(window_, store_, [&] { ended_ = true; });
    EXPECT_TRUE(ended_) << "with nothing under way the end comes at once";

    ended_ = false;
    Change stored = ChangeInFlight::begin(window_, "the settings of connection 1");
    Change refused = ChangeInFlight::begin(window_, "the new name of entry 2");
    app::startup::end_after_changes(window_, store_, [&] { ended_ = true; });
    stored->end(true);
    pump_until([&] { return window_.changes().under_way().size() == 1; });
    EXPECT_FALSE(ended_) << "a change is still on its way";
    refused->end(false);
    EXPECT_TRUE(pump_until([&] { return ended_; }));
    EXPECT_TRUE(log_.contains("Not saved: the new name of entry 2 (the store did not take it)"))
        << testing::PrintToString(log_.lines());
    EXPECT_FALSE(log_.contains("Not saved: the settings of connection 1"));
}

TEST_F(EndAfterChanges, AtTheBoundWhatIsOnItsWayIsLoggedAndTheQueuedWritesAreDropped) {
    std::promise<void> store_answers;
    bool queued_ran = false;
    {
        Change running = ChangeInFlight::begin(window_, "the import of a backup");
        Change queued = ChangeInFlight::begin(window_, "deleting entry 3");
        store_->write([running, answered = store_answers.get_future().share()](db::SharedStore &) {
            answered.wait();
            running->end(true);
        });
        store_->write([queued, &queued_ran](db::SharedStore &) {
            queued_ran = true;
            queued->end(true);
        });
    }
    const auto asked = std::chrono::steady_clock::now();
    app::startup::end_after_changes(window_, store_, [&] { ended_ = true; });
    ASSERT_TRUE(pump_until([&] { return ended_; }));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, app::startup::CHANGES_WAIT_AT_END);
    for (const char *what : {"the import of a backup", "deleting entry 3"})
        EXPECT_TRUE(log_.contains(std::string("Not saved: ") + what +
                                  " (still on its way to the store after 6000 ms)"))
            << what << testing::PrintToString(log_.lines());
    EXPECT_TRUE(pump_until([&] {
        return window_.changes().under_way() == std::vector<std::string>{"the import of a backup"};
    })) << "the dropped write's change ended with it";

    store_answers.set_value();
    EXPECT_TRUE(pump_until([&] { return window_.changes().empty(); }));
    EXPECT_FALSE(queued_ran);
}

}  // namespace
