// The end on a signal waits for the user's changes on their way to the store, no longer than
// CHANGES_WAIT_AT_END: what the store refused meanwhile is logged as not saved; at the bound the
// store takes nothing more, the writes still queued are dropped, their changes ending with them,
// and what is still on its way is logged as not saved once it can no longer be stored.
#include "app/startup/end_after_changes.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <QCoreApplication>

#include <chrono>
#include <future>
#include <thread>

#include "peers/core_application.h"
#include "peers/log_capture.h"
#include "peers/process.h"
#include "peers/store_writes.h"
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

TEST_F(EndAfterChanges, AtTheBoundTheStoreTakesNothingMoreAndWhatItDidNotTakeIsLogged) {
    const int32_t id = store_->db.add_server("desk", -1).value();
    // Another program holds the store.
    SQLite::Database holder((dir_.path() / "data" / "quintaris" / db::STORE_FILE_NAME).string(),
                            SQLite::OPEN_READWRITE);
    holder.exec("BEGIN EXCLUSIVE");
    const auto rename = [this, id](const Change &change, const std::string &name) {
        std::lock_guard lock(store_->mutex);
        change->end(store_->db.update_name(id, name).ok());
    };
    std::promise<void> held_up;
    std::thread elsewhere;
    {
        // The first waits out the store's busy time-out before the bound, the second still waits
        // at the bound, the third is still queued then.
        Change refused = ChangeInFlight::begin(window_, "the settings of connection 1");
        Change running = ChangeInFlight::begin(window_, "the new name of entry 1");
        Change queued = ChangeInFlight::begin(window_, "deleting entry 3");
        Change late = ChangeInFlight::begin(window_, "the import of a backup");
        store_->write([rename, refused](db::SharedStore &) { rename(refused, "refused"); });
        store_->write([rename, running](db::SharedStore &) { rename(running, "waited for the store"); });
        store_->write([rename, queued](db::SharedStore &) { rename(queued, "queued"); });
        // Held up by something other than the store, such as a slow secret service.
        elsewhere = std::thread([rename, late, answered = held_up.get_future()] {
            answered.wait();
            rename(late, "after the end");
        });
    }
    const auto asked = std::chrono::steady_clock::now();
    app::startup::end_after_changes(window_, store_, [&] { ended_ = true; });
    ASSERT_TRUE(pump_until([&] { return ended_; }));
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_GE(took, app::startup::CHANGES_WAIT_AT_END);
    EXPECT_LT(took, app::startup::CHANGES_WAIT_AT_END + 3s) << "the end waited on the store";
    for (const char *what : {"the new name of entry 1", "deleting entry 3", "the import of a backup"})
        EXPECT_TRUE(log_.contains(std::string("Not saved: ") + what +
                                  " (still on its way to the store after 5500 ms)"))
            << what << testing::PrintToString(log_.lines());
    EXPECT_TRUE(log_.contains("Not saved: the settings of connection 1 (the store did not take it)"))
        << testing::PrintToString(log_.lines());

    holder.exec("ROLLBACK");
    held_up.set_value();
    elsewhere.join();
    EXPECT_TRUE(peers::finish_store_writes(*store_));
    EXPECT_TRUE(pump_until([&] { return window_.changes().empty(); }));
    SQLite::Database reader((dir_.path() / "data" / "quintaris" / db::STORE_FILE_NAME).string());
    EXPECT_EQ(reader.execAndGet("SELECT name FROM servers WHERE id = " + std::to_string(id)).getString(),
              "desk")
        << "a change logged as not saved was stored afterwards";
}

}  // namespace
