#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "db/store_lock.h"
#include "peers/process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(StoreLock, OneHolderAtATime) {
    peers::TempDir dir;
    const fs::path data = dir.path() / "quintaris";
    auto first = db::StoreLock::acquire_in(data);
    ASSERT_TRUE(first.ok()) << first.error().joined();
    EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(data / db::STORE_LOCK_FILE_NAME).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    auto second = db::StoreLock::acquire_in(data);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().refusal, db::OpenRefusal::AnotherCopy);
    EXPECT_EQ(second.error().joined(),
              "The connection store in " + data.string() + " is in use by another running copy of Quintaris");

    // What users do when told that a copy is running: the lock file goes, the store's lock stays.
    fs::remove(data / db::STORE_LOCK_FILE_NAME);
    EXPECT_FALSE(db::StoreLock::acquire_in(data).ok()) << "a deleted lock file let a second holder in";

    first = db::StoreLock::acquire_in(dir.path() / "elsewhere");
    EXPECT_TRUE(db::StoreLock::acquire_in(data).ok()) << "the lock goes with its holder";
}

// Whether taking the lock comes to succeed (or fail) as `wanted` within five seconds.
bool becomes(const fs::path &data, bool wanted) {
    for (int i = 0; i < 200; ++i) {
        if (db::StoreLock::acquire_in(data).ok() == wanted) return true;
        std::this_thread::sleep_for(25ms);
    }
    return false;
}

// Another process holding the data directory (a running copy) or only the lock file (a copy of an
// earlier version) keeps the store until it ends.
TEST(StoreLock, ALockHeldByAnotherProcessRefusesUntilItEnds) {
    for (const char *held : {".", db::STORE_LOCK_FILE_NAME}) {
        SCOPED_TRACE(held);
        peers::TempDir dir;
        const fs::path data = dir.path() / "quintaris";
        fs::create_directories(data);
        const fs::path locked = fs::weakly_canonical(data / held);
        auto holder = std::make_unique<peers::Process>(
            std::vector<std::string>{"flock", locked.string(), "sleep", "60"});
        ASSERT_TRUE(becomes(data, false)) << "the other process never held the lock";
        // flock's `sleep` child holds the lock too; it dies of the group's SIGKILL a moment after
        // flock itself is reaped.
        holder.reset();
        EXPECT_TRUE(becomes(data, true)) << "the lock outlived the process that held it";
    }
}

// A start waits for a holder that is ending, and refuses one that is still there at the end of
// the wait.
TEST(StoreLock, AStartWaitsForTheHolderToLetGo) {
    peers::TempDir dir;
    const fs::path data = dir.path() / "quintaris";
    auto holder = db::StoreLock::acquire_in(data);
    ASSERT_TRUE(holder.ok()) << holder.error().joined();

    const auto asked = std::chrono::steady_clock::now();
    auto refused = db::StoreLock::acquire_in(data, 400ms);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().refusal, db::OpenRefusal::AnotherCopy);
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 400ms) << "refused before the wait was over";

    std::thread ending([held = std::move(holder).value()]() mutable {
        std::this_thread::sleep_for(500ms);
        auto let_go = std::move(held);
    });
    auto taken = db::StoreLock::acquire_in(data, 60s);
    ending.join();
    ASSERT_TRUE(taken.ok()) << taken.error().joined();
}

// A holder that says it is ending is refused as such, and what it said goes with it: the next
// holder runs on until it says so itself. A copy of an earlier version, which locks the lock file
// alone, is never taken for an ending copy by what an ending copy left there.
TEST(StoreLock, AHolderThatIsEndingIsToldApartFromOneThatRunsOn) {
    peers::TempDir dir;
    const fs::path data = dir.path() / "quintaris";
    {
        auto holder = db::StoreLock::acquire_in(data);
        ASSERT_TRUE(holder.ok()) << holder.error().joined();
        holder->mark_ending();
        auto refused = db::StoreLock::acquire_in(data);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().refusal, db::OpenRefusal::AnotherCopyEnding);
        EXPECT_EQ(refused.error().joined(), "The connection store in " + data.string() +
                                                " is in use by a copy of Quintaris that is still ending");
    }
    {
        auto next = db::StoreLock::acquire_in(data);
        ASSERT_TRUE(next.ok()) << next.error().joined();
        auto refused = db::StoreLock::acquire_in(data);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().refusal, db::OpenRefusal::AnotherCopy) << "the last holder's words stayed";
    }
    peers::Process earlier_version({"flock", (data / db::STORE_LOCK_FILE_NAME).string(), "sleep", "60"});
    ASSERT_TRUE(becomes(data, false)) << "the other process never held the lock file";
    std::ofstream(data / db::STORE_LOCK_FILE_NAME) << "ending\n";
    auto refused = db::StoreLock::acquire_in(data);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().refusal, db::OpenRefusal::AnotherCopy);
}

}  // namespace
