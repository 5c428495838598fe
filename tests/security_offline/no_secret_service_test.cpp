#include <gtest/gtest.h>

#include "peers/keyring.h"
#include "peers/log_capture.h"
#include "security/secrets.h"

namespace {

// A session bus on which nothing provides the secret service.
class NoSecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override { peers::process_keyring(peers::Keyring::SecretService::Absent); }
};

TEST_F(NoSecretServiceTest, FailuresAreErrorsNotMissingEntries) {
    auto saved = security::save_password(3, "secret");
    ASSERT_FALSE(saved.ok());
    EXPECT_FALSE(saved.error().message().empty());

    auto loaded = security::get_password(3);
    ASSERT_FALSE(loaded.ok()) << "an unreachable service must not read as 'no entry'";
    EXPECT_FALSE(loaded.error().message().empty());

    peers::LogCapture log;
    security::delete_password(3);
    EXPECT_TRUE(log.contains("warning Failed to delete credential from keyring: "))
        << testing::PrintToString(log.lines());
}

}  // namespace
