#include <gtest/gtest.h>

#include "peers/keyring.h"
#include "peers/log_capture.h"
#include "security/secrets.h"

namespace {

class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override { peers::process_keyring(peers::Keyring::SecretService::Running); }

    // What an independent client of the secret service finds under (service, user).
    static std::string lookup_with_secret_tool(const std::string &user) {
        std::string output;
        peers::run({"secret-tool", "lookup", "service", security::SECRET_SERVICE_NAME, "username", user},
                   &output);
        return output;
    }
};

TEST_F(SecretServiceTest, PasswordsRoundTripPerConnection) {
    const std::string password = "Grüße, 🦊 & \"quotes\"";
    ASSERT_TRUE(security::save_password(7, password).ok());
    ASSERT_TRUE(security::save_password(8, "other").ok());
    auto loaded = security::get_password(7);
    ASSERT_TRUE(loaded.ok()) << loaded.error().joined();
    EXPECT_EQ(loaded.value(), std::optional<std::string>(password));
    EXPECT_EQ(lookup_with_secret_tool("rdp_server_7"), password);

    ASSERT_TRUE(security::save_password(7, "replaced").ok());
    EXPECT_EQ(security::get_password(7).value(), std::optional<std::string>("replaced"));
    EXPECT_EQ(security::get_password(8).value(), std::optional<std::string>("other"));

    ASSERT_TRUE(security::save_password(9, "").ok());
    EXPECT_EQ(security::get_password(9).value(), std::optional<std::string>(""));
}

TEST_F(SecretServiceTest, MissingEntryIsToldApartAndDeleteAlwaysSucceeds) {
    auto missing = security::get_password(-5);
    ASSERT_TRUE(missing.ok()) << missing.error().joined();
    EXPECT_FALSE(missing.value().has_value());

    ASSERT_TRUE(security::save_password(21, "gone soon").ok());
    security::delete_password(21);
    EXPECT_FALSE(security::get_password(21).value().has_value());

    // Nothing saved is a normal outcome, not a warning.
    common::log::get("security")->set_level(spdlog::level::debug);
    peers::LogCapture log;
    security::delete_password(21);
    EXPECT_TRUE(log.contains("debug No saved password to delete for connection 21"))
        << testing::PrintToString(log.lines());
    EXPECT_FALSE(log.contains("warning")) << testing::PrintToString(log.lines());
}

TEST(SecretUser, IsTheIdInDecimal) {
    EXPECT_EQ(security::secret_user_for(42), "rdp_server_42");
    EXPECT_EQ(security::secret_user_for(-1), "rdp_server_-1");
}

}  // namespace
