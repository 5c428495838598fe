#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "db/store_lock.h"
#include "peers/process.h"

namespace {

namespace fs = std::filesystem;

TEST(StoreLock, OneHolderAtATime) {
    peers::TempDir dir;
    const fs::path data = dir.path() / "quintaris";
    auto first = db::StoreLock::acquire_in(data);
    ASSERT_TRUE(first.ok()) << first.error().joined();
    EXPECT_TRUE(first->held());
    EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(data / db::STORE_LOCK_FILE_NAME).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    auto second = db::StoreLock::acquire_in(data);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().joined(), "The connection store in " + data.string() +
                                           " is in use by another running copy of Quintaris (lock file " +
                                           (data / db::STORE_LOCK_FILE_NAME).string() + ")");

    first = db::StoreLock::acquire_in(dir.path() / "elsewhere");
    EXPECT_TRUE(db::StoreLock::acquire_in(data).ok()) << "the lock goes with its holder";
}

// Whether taking the lock comes to succeed (or fail) as `wanted` within five seconds.
bool becomes(const fs::path &data, bool wanted) {
    for (int i = 0; i < 200; ++i) {
        if (db::StoreLock::acquire_in(data).ok() == wanted) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

TEST(StoreLock, ALockHeldByAnotherProcessRefusesUntilItEnds) {
    peers::TempDir dir;
    const fs::path data = dir.path() / "quintaris";
    fs::create_directories(data);
    const fs::path file = data / db::STORE_LOCK_FILE_NAME;
    auto holder =
        std::make_unique<peers::Process>(std::vector<std::string>{"flock", file.string(), "sleep", "60"});
    ASSERT_TRUE(becomes(data, false)) << "the other process never held the lock";
    // flock's `sleep` child holds the lock too; it dies of the group's SIGKILL a moment after
    // flock itself is reaped.
    holder.reset();
    EXPECT_TRUE(becomes(data, true)) << "the lock outlived the process that held it";
}

}  // namespace
