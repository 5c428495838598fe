#include "db/storage_label.h"

#include <gtest/gtest.h>

#include "peers/keyring.h"
#include "peers/process.h"
#include "security/secrets.h"

namespace {

// Both password stores for real: the secret service on the private bus and a store file in a
// private data directory.
class StorageLabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        peers::process_keyring(peers::Keyring::SecretService::Running);
        ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
        auto opened = db::Database::open();
        ASSERT_TRUE(opened.ok()) << opened.error().joined();
        store_.emplace(std::move(opened).value());
        id_ = store_->add_server("rdp", -1).value();
        security::delete_password(id_);  // the keyring lives as long as the test process
    }

    security::ResolvedPassword load() {
        return security::resolve_password_and_storage_label(security::get_password(id_), *store_, id_);
    }
    // Saves like the inspector does: local copy, then secret service.
    std::string save(const std::string &password) {
        bool local_failed = !store_->update_server_password(id_, password).ok();
        bool keyring_failed = !security::save_password(id_, password).ok();
        return security::describe_save_outcome(password.empty(), local_failed, keyring_failed);
    }

    peers::TempDir dir_;
    std::optional<db::Database> store_;
    int32_t id_ = 0;
};

TEST_F(StorageLabelTest, LabelsFollowWhereThePasswordIs) {
    EXPECT_EQ(save("s3cret"), security::LABEL_BOTH);
    auto both = load();
    EXPECT_EQ(both.password, "s3cret");
    EXPECT_EQ(both.label, security::LABEL_BOTH);

    ASSERT_TRUE(store_->update_server_password(id_, "").ok());
    auto keyring_only = load();
    EXPECT_EQ(keyring_only.password, "s3cret");
    EXPECT_EQ(keyring_only.label, security::LABEL_KEYRING);

    ASSERT_TRUE(store_->update_server_password(id_, "local only").ok());
    security::delete_password(id_);
    auto local_only = load();
    EXPECT_EQ(local_only.password, "local only");
    EXPECT_EQ(local_only.label, security::LABEL_LOCAL);

    EXPECT_EQ(save(""), security::LABEL_NOT_SAVED);
    auto empty = load();
    EXPECT_EQ(empty.password, "");
    EXPECT_EQ(empty.label, security::LABEL_NOT_SAVED);
}

TEST_F(StorageLabelTest, EmptySecretWinsOverTheLocalCopy) {
    ASSERT_TRUE(store_->update_server_password(id_, "stale").ok());
    ASSERT_TRUE(security::save_password(id_, "").ok());
    auto resolved = load();
    EXPECT_EQ(resolved.password, "");
    EXPECT_EQ(resolved.label, security::LABEL_NOT_SAVED);
}

TEST(SaveOutcome, LabelPerFailure) {
    using security::describe_save_outcome;
    EXPECT_EQ(describe_save_outcome(true, false, false), security::LABEL_NOT_SAVED);
    EXPECT_EQ(describe_save_outcome(false, false, false), security::LABEL_BOTH);
    EXPECT_EQ(describe_save_outcome(false, false, true), security::LABEL_LOCAL_KEYRING_FAILED);
    EXPECT_EQ(describe_save_outcome(false, true, false), security::LABEL_KEYRING_LOCAL_FAILED);
    EXPECT_EQ(describe_save_outcome(false, true, true), security::LABEL_NOT_SAVED);
}

}  // namespace
