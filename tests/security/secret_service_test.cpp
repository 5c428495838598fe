#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <thread>

#include "common/log.h"
#include "peers/keyring.h"
#include "peers/log_capture.h"
#include "security/secrets.h"

namespace {

// Every test starts with the keyring unlocked and leaves it so.
class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override { keyring().unlock(); }
    void TearDown() override { keyring().unlock(); }

    static peers::Keyring &keyring() {
        return peers::process_keyring(peers::Keyring::SecretService::Running);
    }

    // What an independent client of the secret service lists for the service, attributes and all.
    static std::string listed_by_secret_tool() {
        std::string output;
        peers::run({"secret-tool", "search", "--all", "service", security::SECRET_SERVICE_NAME}, &output);
        return output;
    }

    static std::vector<security::KeyringPassword> found(const security::SecretOwner &owner) {
        auto passwords = security::find_passwords(owner);
        EXPECT_TRUE(passwords.ok()) << passwords.error().joined();
        return passwords.ok() ? passwords.value() : std::vector<security::KeyringPassword>{};
    }
};

TEST_F(SecretServiceTest, AnEntryBelongsToItsStoreAndConnectionOnly) {
    const security::SecretOwner mine{"store-one", 7}, other_store{"store-two", 7},
        other_entry{"store-one", 8};
    const std::string password = "Grüße, 🦊 & \"quotes\"";
    ASSERT_TRUE(security::save_password(mine, password, "rev-a").ok());
    ASSERT_TRUE(security::save_password(other_store, "theirs", "rev-b").ok());

    auto entries = found(mine);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].locked);
    EXPECT_EQ(entries[0].secret, password);
    EXPECT_EQ(entries[0].revision, "rev-a");
    ASSERT_EQ(found(other_store).size(), 1u);
    EXPECT_EQ(found(other_store)[0].secret, "theirs");
    EXPECT_TRUE(found(other_entry).empty()) << "another connection of the same store has nothing";

    // As the keyring shows it to any other client.
    const std::string listed = listed_by_secret_tool();
    EXPECT_NE(listed.find("attribute.username = rdp_server_7"), std::string::npos) << listed;
    EXPECT_NE(listed.find("attribute.store = store-one"), std::string::npos) << listed;
    EXPECT_NE(listed.find("attribute.revision = rev-a"), std::string::npos) << listed;

    // A new save replaces the owner's entry; nobody else's.
    ASSERT_TRUE(security::save_password(mine, "replaced", "rev-c").ok());
    entries = found(mine);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].secret, "replaced");
    EXPECT_EQ(entries[0].revision, "rev-c");
    EXPECT_EQ(found(other_store)[0].secret, "theirs");

    security::delete_password(mine);
    EXPECT_TRUE(found(mine).empty());
    EXPECT_EQ(found(other_store).size(), 1u);
    security::delete_password(other_store);

    EXPECT_FALSE(security::save_password({"", 7}, "pw", "rev").ok())
        << "a store without identity keeps nothing";
}

// The window reads and saves passwords on worker threads, several at once when entries are
// clicked in quick succession: each call gets and keeps its own entry's secret.
TEST_F(SecretServiceTest, CallsFromSeveralThreadsAtOnceEachKeepTheirOwnEntry) {
    constexpr int THREADS = 4, ROUNDS = 5;
    std::vector<std::future<std::string>> callers;
    for (int32_t id = 1; id <= THREADS; ++id)
        callers.push_back(std::async(std::launch::async, [id] {
            const security::SecretOwner owner{"store-threads", id};
            const std::string password = "secret of " + std::to_string(id);
            std::string wrong;
            for (int round = 0; round < ROUNDS && wrong.empty(); ++round) {
                if (!security::save_password(owner, password, "rev").ok()) wrong = "the save failed";
                const auto entries = found(owner);
                if (entries.size() != 1 || entries[0].secret != password)
                    wrong = "entry " + std::to_string(id) + " read " +
                            (entries.empty() ? std::string("nothing") : entries[0].secret);
            }
            security::delete_password(owner);
            return wrong;
        }));
    for (auto &caller : callers) EXPECT_EQ(caller.get(), "");
}

// A call on a worker thread hands nothing to the process's global main context, which the
// window's event loop runs: what libsecret leaves for later (the ends of its D-Bus objects' signal
// subscriptions) is done on the thread that made it, with GLib's blocks made there.
TEST_F(SecretServiceTest, ACallOnAWorkerThreadLeavesNothingToTheWindowsLoop) {
    const security::SecretOwner owner{"store-context", 5};
    ASSERT_TRUE(security::save_password(owner, "pw", "rev").ok());
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::thread([&] {
        EXPECT_EQ(found(owner).size(), 1u);
        security::delete_password(owner);
    }).join();
    EXPECT_FALSE(g_main_context_pending(nullptr));
}

// The session bus's connection, which a job thread's first call may make, keeps nothing of that
// thread past its end: its own later news (here, of its close) comes to the process's global main
// context, not to the ended thread's, which would otherwise outlive it inside the connection and
// be freed by whichever thread let go of the connection last. In a process of its own, whose bus
// no earlier call has made.
using SecretServiceDeathTest = SecretServiceTest;
TEST_F(SecretServiceDeathTest, TheSessionBusAJobThreadMadeKeepsNoneOfItsContext) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            GDBusConnection *bus = nullptr;
            std::thread([&] {
                found({"store-bus", 3});
                bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
            }).join();
            bool closed = false;
            g_signal_connect(bus, "closed",
                             G_CALLBACK(+[](GDBusConnection *, gboolean, GError *, gpointer heard) {
                                 *static_cast<bool *>(heard) = true;
                             }),
                             &closed);
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!closed && std::chrono::steady_clock::now() < deadline)
                if (!g_main_context_iteration(nullptr, FALSE))
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!closed) std::fprintf(stderr, "the bus's close was never heard in the global context\n");
            std::exit(closed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A locked keyring is read without a prompt: the entry shows, with its revision but not its
// secret, and a save writes nothing and says the keyring is locked.
TEST_F(SecretServiceTest, ALockedKeyringIsNeverAskedToUnlock) {
    const security::SecretOwner owner{"store-locked", 3};
    ASSERT_TRUE(security::save_password(owner, "before", "rev-1").ok());
    keyring().lock();

    const auto asked = std::chrono::steady_clock::now();
    auto entries = found(owner);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].locked);
    EXPECT_EQ(entries[0].secret, "");
    EXPECT_EQ(entries[0].revision, "rev-1");

    auto saved = security::save_password(owner, "after", "rev-2");
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(security::is_keyring_locked(saved.error())) << saved.error().joined();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5))
        << "something waited for a prompt";

    keyring().unlock();
    entries = found(owner);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].secret, "before");
    security::delete_password(owner);
}

TEST_F(SecretServiceTest, LegacyEntriesAreListedApartAndDeletedOneByOne) {
    for (const char *user : {"rdp_server_41", "rdp_server_42", "rdp_server_x"})
        ASSERT_EQ(
            peers::run({"sh", "-c",
                        std::string("printf old-") + user + " | secret-tool store --label=old service " +
                            security::SECRET_SERVICE_NAME + " username " + user}),
            0);
    ASSERT_TRUE(security::save_password({"store-new", 41}, "new", "rev").ok());

    auto legacy = security::find_legacy_passwords();
    ASSERT_TRUE(legacy.ok()) << legacy.error().joined();
    std::map<int32_t, std::string> by_id;
    for (const auto &entry : *legacy) by_id[entry.entry_id] = entry.secret;
    EXPECT_EQ(by_id, (std::map<int32_t, std::string>{{41, "old-rdp_server_41"}, {42, "old-rdp_server_42"}}))
        << "entries of a store and foreign user names are left out";

    for (const auto &entry : *legacy) {
        if (entry.entry_id == 41) {
            EXPECT_TRUE(security::delete_legacy_password(entry).ok());
        }
    }
    legacy = security::find_legacy_passwords();
    ASSERT_TRUE(legacy.ok());
    ASSERT_EQ(legacy->size(), 1u);
    EXPECT_EQ((*legacy)[0].entry_id, 42);
    EXPECT_EQ(found({"store-new", 41})[0].secret, "new") << "the store's own entry stays";

    for (const auto &entry : *legacy) (void)security::delete_legacy_password(entry);
    security::delete_password({"store-new", 41});
    peers::run(
        {"secret-tool", "clear", "service", security::SECRET_SERVICE_NAME, "username", "rdp_server_x"});
}

TEST_F(SecretServiceTest, DeletingWhatIsNotThereIsNoWarning) {
    common::log::get("security")->set_level(spdlog::level::debug);
    peers::LogCapture log;
    security::delete_password({"store-empty", 21});
    EXPECT_TRUE(log.contains("debug No saved password to delete for connection 21"))
        << testing::PrintToString(log.lines());
    EXPECT_FALSE(log.contains("warning")) << testing::PrintToString(log.lines());
}

// At the end of the program each secret-service call is given the grace from its own start: a
// slow keyring's write that begins late in the end and answers within its grace is stored; a call
// the keyring does not answer is ended at its grace, every later one fails at once, and once the
// end's grace is gone the keyring is reached again.
TEST_F(SecretServiceTest, AtTheEndEachCallHasTheGraceFromItsOwnStart) {
    using namespace std::chrono_literals;
    const security::SecretOwner owner{"store-grace", 9};
    peers::LogCapture log;
    {
        const security::SecretCallGrace grace(3s);
        // The end has gone on for most of the grace when the write begins.
        std::this_thread::sleep_for(2s);
        keyring().stall();
        auto late =
            std::async(std::launch::async, [&] { return security::save_password(owner, "late", "rev"); });
        std::this_thread::sleep_for(1500ms);
        keyring().resume();
        const auto saved = late.get();
        EXPECT_TRUE(saved.ok()) << (saved.ok() ? "" : saved.error().joined());

        keyring().stall();
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_FALSE(security::find_passwords(owner).ok());
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s) << "waited past its grace";
        EXPECT_FALSE(security::find_passwords(owner).ok()) << "a later call fails at once";
        keyring().resume();
    }
    EXPECT_TRUE(log.contains("The secret service has not answered a call within 3000 ms"))
        << testing::PrintToString(log.lines());
    const auto entries = found(owner);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].secret, "late");
    security::delete_password(owner);
}

TEST(SecretUser, IsTheIdInDecimal) {
    EXPECT_EQ(security::secret_user_for(42), "rdp_server_42");
    EXPECT_EQ(security::secret_user_for(-1), "rdp_server_-1");
}

}  // namespace
