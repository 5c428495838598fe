// What the store's connection may still do as the program ends: a statement waits for another
// program's lock as long as the busy time-out, until the waits are ended; once the writes are
// ended, nothing more is written, whoever holds the store.
#include <future>
#include <thread>

#include "common/sqlite_file.h"
#include "store_fixture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class ConnectionGate : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        id_ = must(store().add_server("desk", -1));
    }

    // Renames the entry on a thread of its own, as the store's writer does: how it went, and
    // how long it took.
    struct Rename {
        db::DbResult<void> outcome;
        Clock::duration took;
    };
    std::future<Rename> rename_on_writer(const std::string &name) {
        return std::async(std::launch::async, [this, name] {
            const auto began = Clock::now();
            auto outcome = store().update_name(id_, name);
            return Rename{std::move(outcome), Clock::now() - began};
        });
    }

    std::string stored_name() {
        return raw().execAndGet("SELECT name FROM servers WHERE id = " + std::to_string(id_)).getString();
    }

    int32_t id_ = 0;
};

TEST_F(ConnectionGate, AStatementWaitsForAHeldStoreUntilTheBusyTimeOutOrUntilTheWaitsEnd) {
    SQLite::Database holder = raw();
    holder.exec("BEGIN EXCLUSIVE");
    Rename waited = rename_on_writer("first").get();
    ASSERT_FALSE(waited.outcome);
    EXPECT_TRUE(waited.outcome.error().busy()) << waited.outcome.error().text();
    EXPECT_GE(waited.took, common::BUSY_TIMEOUT);

    auto waiting = rename_on_writer("second");
    EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout) << "it did not wait";
    const auto ended = Clock::now();
    store().gate().end_waits();
    Rename given_up = waiting.get();
    EXPECT_LT(Clock::now() - ended, 2s) << "the wait went on after it was ended";
    ASSERT_FALSE(given_up.outcome);
    EXPECT_TRUE(given_up.outcome.error().busy()) << given_up.outcome.error().text();
    EXPECT_LT(rename_on_writer("third").get().took, 2s) << "a later statement waited";

    holder.exec("ROLLBACK");
    must(rename_on_writer("fourth").get().outcome);
    EXPECT_EQ(stored_name(), "fourth") << "ending the waits ended a write that did not wait";
}

TEST_F(ConnectionGate, OnceTheWritesHaveEndedNothingMoreIsWritten) {
    must(rename_on_writer("renamed before").get().outcome);
    SQLite::Database holder = raw();
    holder.exec("BEGIN EXCLUSIVE");
    auto waiting = rename_on_writer("renamed while held");
    EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout) << "it did not wait";
    EXPECT_FALSE(store().gate().end_writes())
        << "neither the commit that has ended nor the write waiting for the lock is a commit under way";
    holder.exec("ROLLBACK");
    EXPECT_FALSE(waiting.get().outcome);

    EXPECT_FALSE(store().update_name(id_, "renamed")) << "a commit went through with the store free";
    EXPECT_EQ(stored_name(), "renamed before");
    EXPECT_EQ(must(store().get_all_nodes()).size(), 1u) << "reads go on";
}

}  // namespace
