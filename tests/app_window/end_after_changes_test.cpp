// The end on a signal waits for the user's changes on their way to the store, no longer than
// CHANGES_WAIT_AT_END: what the store refused meanwhile is logged as not saved; at the bound the
// store takes nothing more, the writes still queued are dropped, their changes ending with them,
// and what is still on its way is logged as not saved once it can no longer be stored. A commit
// already under way then, on a slow disk, is waited for and told as it went.
#include "app/startup/end_after_changes.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "peers/core_application.h"
#include "peers/log_capture.h"
#include "peers/process.h"
#include "peers/slow_disk.h"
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
    // Records how the changes came out, once the end has come.
    std::function<void(app::startup::ChangesEnded)> end() {
        return [this](app::startup::ChangesEnded ended) { ended_ = ended; };
    }

    peers::LogCapture log_;
    std::optional<app::startup::ChangesEnded> ended_;
};

TEST_F(EndAfterChanges, EndsOnceTheChangesHaveEndedAndLogsTheOnesNotStored) {
    app::startup::end_after_changes(window_, store_, end());
    ASSERT_TRUE(ended_) << "with nothing under way the end comes at once";
    EXPECT_TRUE(ended_->all_stored && ended_->in_time);

    ended_.reset();
    Change stored = ChangeInFlight::begin(window_, "the settings of connection 1");
    Change refused = ChangeInFlight::begin(window_, "the new name of entry 2");
    app::startup::end_after_changes(window_, store_, end());
    stored->end(true);
    pump_until([&] { return window_.changes().under_way().size() == 1; });
    EXPECT_FALSE(ended_) << "a change is still on its way";
    refused->end(false);
    ASSERT_TRUE(pump_until([&] { return ended_.has_value(); }));
    EXPECT_FALSE(ended_->all_stored);
    EXPECT_TRUE(ended_->in_time) << "the store still takes writes";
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
    app::startup::end_after_changes(window_, store_, end());
    ASSERT_TRUE(pump_until([&] { return ended_.has_value(); }));
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_FALSE(ended_->all_stored);
    EXPECT_FALSE(ended_->in_time);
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

// On a slow disk (each flush 2 s, so that one commit takes 8 s): a rename whose commit has begun
// before the bound is let finish, stored and logged as saved, never as not saved; the save queued
// behind it is dropped at the bound, logged as not saved, and never stored. The end comes once
// the commit has ended.
void a_commit_under_way_at_the_bound(const std::filesystem::path &home) {
    peers::ensure_core_application();
    peers::use_home(home);
    auto store = std::make_shared<db::SharedStore>(db::Database::open().value());
    const int32_t id = store->db.get_all_nodes().value().at(0).id;
    MainWindow window;
    peers::LogCapture log;
    const auto rename = [store, id](const Change &change, const std::string &name) {
        store->write([change, id, name](db::SharedStore &shared) {
            std::lock_guard lock(shared.mutex);
            change->end(shared.db.update_name(id, name).ok());
        });
    };
    rename(ChangeInFlight::begin(window, "the new name of entry 1"), "renamed on a slow disk");
    rename(ChangeInFlight::begin(window, "the settings of connection 1"), "queued behind it");
    std::optional<app::startup::ChangesEnded> ended;
    const auto asked = std::chrono::steady_clock::now();
    app::startup::end_after_changes(window, store,
                                    [&](app::startup::ChangesEnded outcome) { ended = outcome; });
    ASSERT_TRUE(peers::wait_until([&] { return ended.has_value(); }, 60s,
                                  [] {
                                      QCoreApplication::processEvents();
                                      std::this_thread::sleep_for(5ms);
                                  }));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 7s) << "the end did not wait for the commit";
    EXPECT_FALSE(ended->all_stored) << "the queued save was dropped";
    EXPECT_FALSE(ended->in_time);
    EXPECT_TRUE(log.contains("A commit to the store is under way: the end waits for it"))
        << testing::PrintToString(log.lines());
    EXPECT_TRUE(
        log.contains("Saved: the new name of entry 1 (its commit to the store had begun before the "
                     "5500 ms ran out)"))
        << testing::PrintToString(log.lines());
    EXPECT_FALSE(log.contains("Not saved: the new name of entry 1"));
    EXPECT_TRUE(
        log.contains("Not saved: the settings of connection 1 (still on its way to the store after 5500 ms)"))
        << testing::PrintToString(log.lines());
    EXPECT_TRUE(peers::finish_store_writes(*store));
    std::lock_guard lock(store->mutex);
    EXPECT_EQ(store->db.get_all_nodes().value().at(0).name, "renamed on a slow disk");
}

TEST(EndAfterChangesOnASlowDisk, ACommitUnderWayAtTheBoundIsWaitedForAndToldAsItWent) {
    if (const auto home = peers::slow_disk_folder()) return a_commit_under_way_at_the_bound(*home);
    peers::TempDir home;
    peers::use_home(home.path());
    ASSERT_TRUE(db::Database::open().value().add_server("desk", -1));
    const std::filesystem::path log = home.path() / "on-a-slow-disk.log";
    EXPECT_EQ(peers::rerun_on_slow_disk(std::filesystem::canonical(home.path()), 2s, log, 120s), 0)
        << std::ifstream(log).rdbuf();
}

}  // namespace
