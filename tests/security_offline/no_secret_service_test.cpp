/*
 * Runs the password functions while the secret service is absent and checks that this surfaces as
 * an error, distinct from an entry that does not exist. The first test calls save, find and delete
 * directly. The second keeps a password in the local database and follows how the resolver falls
 * back to it and which label it picks.
 */
#include <gtest/gtest.h>

#include "db/database.h"
#include "db/storage_label.h"
#include "peers/keyring.h"
#include "peers/log_capture.h"
#include "peers/process.h"
#include "security/secrets.h"

namespace {

// A session bus on which nothing provides the secret service.
class NoSecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override { peers::process_keyring(peers::Keyring::SecretService::Absent); }
};

TEST_F(NoSecretServiceTest, FailuresAreErrorsNotMissingEntries) {
    const security::SecretOwner owner{"store", 3};
    auto saved = security::save_password(owner, "secret", "revision");
    ASSERT_FALSE(saved.ok());
    EXPECT_FALSE(saved.error().message().empty());

    auto loaded = security::find_passwords(owner);
    ASSERT_FALSE(loaded.ok()) << "an unreachable service must not read as 'no entry'";
    EXPECT_FALSE(loaded.error().message().empty());

    peers::LogCapture log;
    // Deletion hands no result to this caller, so the warning is what shows the failure. The
    // capture must exist before the call.
    security::delete_password(owner);
    EXPECT_TRUE(log.contains("warning Failed to delete credential from keyring: "))
        << testing::PrintToString(log.lines());
}

}  // namespace

namespace {

TEST_F(NoSecretServiceTest, LocalCopyStandsInAndTheLabelsSaySo) {
    peers::TempDir dir;
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    auto store = db::Database::open();
    ASSERT_TRUE(store.ok()) << store.error().joined();
    int32_t id = store->add_server("rdp", -1).value();
    const security::SecretOwner owner{store->store_id(), id};

    // The local write is expected to succeed and the keyring write to fail, the pair this label
    // describes.
    bool local_failed = !store->update_server_password(id, "fallback").ok();
    bool keyring_failed = !security::save_password(owner, "fallback", "revision").ok();
    EXPECT_EQ(security::describe_save_outcome(false, local_failed, keyring_failed),
              security::LABEL_LOCAL_KEYRING_FAILED);

    // Both sources are read again on each call, so the second use sees the changed local copy.
    const auto resolve = [&] {
        return security::resolve_password_and_storage_label(security::find_passwords(owner),
                                                            store->read_local_password(id).value());
    };
    peers::LogCapture log;
    auto resolved = resolve();
    EXPECT_EQ(resolved.password, "fallback");
    EXPECT_EQ(resolved.label, security::LABEL_LOCAL_KEYRING_ERROR);
    EXPECT_TRUE(log.contains("error Warning: Failed to load password from OS keyring ("));

    // Overwriting the local copy is enough to move the label from keyring error to not saved,
    // although the keyring lookup fails as before.
    ASSERT_TRUE(store->update_server_password(id, "").ok());
    EXPECT_EQ(resolve().label, security::LABEL_NOT_SAVED);
}

}  // namespace
