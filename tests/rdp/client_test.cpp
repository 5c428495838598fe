/*
 * Checks how user input becomes FreeRDP settings and how result codes become text, without making
 * a connection. Address parsing, the texts and the token callback are tested as plain functions.
 * The ClientSettings tests hand a real FreeRDP instance to an RdpClient and read back what it
 * wrote. Each of them has its own session, but the environment, the system policy file and the
 * registered add-in provider belong to the process, so the drive tests set up policy and provider
 * themselves before they share a folder.
 */
#include "rdp/client.h"
#include "peers/process.h"
#include "rdp/callbacks.h"
#include "rdp/drive/policy.h"
#include "unconnected_session.h"

#include <freerdp/addin.h>
#include <freerdp/client/channels.h>
#include <freerdp/settings.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using rdp::client::parse_address_and_port;

// One input pair with either a host and port or an error text. The host decides which half counts:
// when it is null, expected_port is ignored.
struct AddressCase {
    const char *address;
    const char *port;
    const char *host;  // null: error expected
    uint16_t expected_port;
    const char *error;
};

TEST(ParseAddressAndPort, SplitsHostAndPortOrNamesTheFault) {
    const AddressCase cases[] = {
        {"  host.example  ", "", "host.example", 3389, nullptr},
        {"10.0.0.5:3390", "3389", "10.0.0.5", 3390, nullptr},
        {"host:", "", nullptr, 0, "Inline port must be a whole number between 1 and 65535"},
        {"host", "0", nullptr, 0, "Port must be a whole number between 1 and 65535"},
        {"host", "65536", nullptr, 0, "Port must be a whole number between 1 and 65535"},
        {"host", "+", nullptr, 0, "Port must be a whole number between 1 and 65535"},
        {"host", "99999999999", nullptr, 0, "Port must be a whole number between 1 and 65535"},
        {":3390", "", "", 3390, nullptr},
        {"fe80::1", "", nullptr, 0, "Inline port must be a whole number between 1 and 65535"},
        {"[::1]:3389", "", nullptr, 0, "Inline port must be a whole number between 1 and 65535"},
        {"host", "+443", "host", 443, nullptr},
        {"host", "00443", "host", 443, nullptr},
        {"host:-5", "", nullptr, 0, "Inline port must be a whole number between 1 and 65535"},
        {"host:80", "bad", nullptr, 0, "Port must be a whole number between 1 and 65535"},
        {"   ", "3389", nullptr, 0, "Server address is required"},
    };
    for (const auto &c : cases) {
        auto result = parse_address_and_port(c.address, c.port);
        SCOPED_TRACE(std::string(c.address) + " / " + c.port);
        if (c.host) {
            // A fatal check, because reading the value of a failed result below would have no
            // meaning. The other branch guards error() the same way.
            ASSERT_TRUE(result.ok()) << result.error().joined();
            EXPECT_EQ(result->first, c.host);
            EXPECT_EQ(result->second, c.expected_port);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().message(), c.error);
        }
    }
}

// A real FreeRDP instance with a context, not connected.
class ClientSettings : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running with a null instance.
    void SetUp() override { ASSERT_NE(session_.get(), nullptr); }
    rdpSettings *settings() { return session_.settings(); }
    std::string text(FreeRDP_Settings_Keys_String key) {
        const char *value = freerdp_settings_get_string(settings(), key);
        // An unset string reads as "", so a test cannot tell it from one set to empty text.
        return value ? value : "";
    }
    bool flag(FreeRDP_Settings_Keys_Bool key) { return freerdp_settings_get_bool(settings(), key); }

    UnconnectedSession session_;
};

TEST_F(ClientSettings, CredentialsSplitTheDomainAndKeepThePasswordAsTyped) {
    rdp::client::RdpClient client(session_.get());
    // Blanks around the address and the user name are dropped, but the password keeps its own,
    // since they may be part of it.
    ASSERT_TRUE(client.set_credentials(" 10.1.2.3 ", "3390", "  CORP\\alice ", "  pass word ", 0).ok());
    EXPECT_EQ(text(FreeRDP_ServerHostname), "10.1.2.3");
    EXPECT_EQ(freerdp_settings_get_uint32(settings(), FreeRDP_ServerPort), 3390u);
    EXPECT_EQ(text(FreeRDP_Domain), "CORP");
    EXPECT_EQ(text(FreeRDP_Username), "alice");
    EXPECT_EQ(text(FreeRDP_Password), "  pass word ");

    ASSERT_TRUE(client.set_credentials("h", "", "CORP\\", "p", 0).ok());
    EXPECT_EQ(text(FreeRDP_Domain), "CORP");
    EXPECT_EQ(text(FreeRDP_Username), "");
    // The domain was CORP after the previous call, so an empty domain has to be written over it
    // and not just left out.
    ASSERT_TRUE(client.set_credentials("h", "", "\\bob", "p", 0).ok());
    EXPECT_EQ(text(FreeRDP_Domain), "");
    EXPECT_EQ(text(FreeRDP_Username), "bob");
    // Only a backslash splits off a domain; a name with an @ goes to the server whole.
    ASSERT_TRUE(client.set_credentials("h", "", "ann@corp.example", "p", 0).ok());
    EXPECT_EQ(text(FreeRDP_Username), "ann@corp.example");
}

TEST_F(ClientSettings, OverlongOrNulCredentialsAreRefusedWithoutTouchingSettings) {
    rdp::client::RdpClient client(session_.get());
    // Known values are stored first, so that the checks at the end can tell "untouched" from
    // "cleared".
    ASSERT_TRUE(client.set_credentials("kept", "", "kept-user", "kept-password", 0).ok());
    // The explicit length keeps the zero byte; built from the literal alone, the string would stop
    // at "al".
    std::string nul_user("al\0ice", 6);
    struct Case {
        std::string host, user, password;
        const char *error;
    } cases[] = {
        {"h", "u", std::string(4097, 'p'), "Input exceeds the maximum allowed length"},
        {std::string(4097, 'h'), "u", "p", "Input exceeds the maximum allowed length"},
        {"h", nul_user, "p", "Input contains invalid null bytes"},
        {"h", "u", std::string("p\0w", 3), "Input contains invalid null bytes"},
        {"h", std::string(4097, 'd') + "\\u", "p", "Input exceeds the maximum allowed length"},
    };
    for (auto &c : cases) {
        auto result = client.set_credentials(c.host, "", c.user, c.password, 0);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message(), c.error);
    }
    // Several refused calls had a valid host "h" and a bad password. The host is still "kept", so
    // all inputs must be checked before the first setting is written.
    EXPECT_EQ(text(FreeRDP_ServerHostname), "kept");
    EXPECT_EQ(text(FreeRDP_Username), "kept-user");
    EXPECT_EQ(text(FreeRDP_Password), "kept-password");
    // 4096 characters is the longest password accepted, one fewer than the refused 4097.
    EXPECT_TRUE(client.set_credentials("h", "", "u", std::string(4096, 'p'), 0).ok());
}

TEST_F(ClientSettings, SecurityModeOffersExactlyItsLayers) {
    struct Case {
        uint8_t mode;
        // The four layers expected to be on. A mode with no meaning, such as 9, offers the same as
        // automatic: TLS and NLA, but neither plain RDP security nor AAD.
        bool rdp, tls, nla, aad;
    } cases[] = {
        {rdp::client::SECURITY_AUTO, false, true, true, false},
        {rdp::client::SECURITY_RDP, true, false, false, false},
        {rdp::client::SECURITY_TLS, false, true, false, false},
        {rdp::client::SECURITY_NLA, false, false, true, false},
        {rdp::client::SECURITY_AAD, false, false, false, true},
        {9, false, true, true, false},
    };
    // One client serves all the cases, so each mode must also switch off the layers the mode
    // before it switched on.
    rdp::client::RdpClient client(session_.get());
    for (auto &c : cases) {
        SCOPED_TRACE(int(c.mode));
        ASSERT_TRUE(client.set_credentials("h", "", "u", "p", c.mode).ok());
        // pre_connect must not widen what the mode chose.
        ASSERT_TRUE(rdp::ffi::pre_connect(session_.get()));
        EXPECT_EQ(flag(FreeRDP_RdpSecurity), c.rdp);
        EXPECT_EQ(flag(FreeRDP_TlsSecurity), c.tls);
        EXPECT_EQ(flag(FreeRDP_NlaSecurity), c.nla);
        EXPECT_EQ(flag(FreeRDP_AadSecurity), c.aad);
        EXPECT_FALSE(flag(FreeRDP_ExtSecurity));
        EXPECT_FALSE(flag(FreeRDP_IgnoreCertificate));
        EXPECT_FALSE(flag(FreeRDP_AutoAcceptCertificate));
    }
    EXPECT_EQ(session_.get()->GetAccessToken != nullptr, true) << "AAD installs the access-token hook";
    EXPECT_EQ(rdp::client::security_mode_from_text("NLA"), rdp::client::SECURITY_NLA);
    // The text is matched with its case, and text that is not recognised falls back to automatic.
    EXPECT_EQ(rdp::client::security_mode_from_text("nla"), rdp::client::SECURITY_AUTO);
}

TEST_F(ClientSettings, RedirectionSwitchesReachTheSettings) {
    rdp::client::RdpClient client(session_.get());
    client.set_redirection_settings(true, true, false);
    EXPECT_TRUE(flag(FreeRDP_RedirectClipboard));
    EXPECT_TRUE(flag(FreeRDP_AudioPlayback));
    EXPECT_FALSE(flag(FreeRDP_AudioCapture));
    EXPECT_FALSE(flag(FreeRDP_RemoteConsoleAudio));
    // The clipboard setting alone is not enough: its static channel has to be in the collection as
    // well.
    EXPECT_NE(freerdp_static_channel_collection_find(settings(), "cliprdr"), nullptr);
    // The second call turns around the clipboard and capture switches, so the settings must follow
    // in both directions.
    client.set_redirection_settings(false, false, true);
    EXPECT_FALSE(flag(FreeRDP_RedirectClipboard));
    EXPECT_TRUE(flag(FreeRDP_AudioCapture));
}

TEST_F(ClientSettings, DriveIsAddedUnlessSwitchedOffByEnvironmentOrPolicy) {
    peers::TempDir dir;
    // Keeps the configuration of the account running the tests from deciding the result.
    setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    rdp::drive::set_system_policy_file(dir.path() / "system.toml");
    rdp::drive::ShareSpec share{"Docs", dir.path(), false};
    auto devices = [&] { return freerdp_settings_get_uint32(settings(), FreeRDP_DeviceCount); };
    rdp::client::RdpClient client(session_.get());
    // Without the program's provider the folder would be refused for that reason, and the switches
    // under test would not matter.
    ffi_register_bundled_addin_provider();

    for (const char *value : {"1", "TRUE", "true", "True"}) {
        setenv("QUINTARIS_DISABLE_DRIVE", value, 1);
        // Being switched off is not an error: the call succeeds and simply adds no device.
        ASSERT_TRUE(client.set_drive_redirection(share).ok());
        EXPECT_EQ(devices(), 0u) << value;
    }
    // "yes" is not one of the values that switch drives off, so from here the policy file alone
    // decides.
    setenv("QUINTARIS_DISABLE_DRIVE", "yes", 1);
    {
        // The temporary stream is closed at the end of this statement, so the policy is fully on
        // disk before the next line reads it.
        std::ofstream(dir.path() / "system.toml") << "[drive_redirection]\nenabled = false\n";
        ASSERT_TRUE(client.set_drive_redirection(share).ok());
        EXPECT_EQ(devices(), 0u) << "policy off";
        std::ofstream(dir.path() / "system.toml") << "[drive_redirection\n";
        ASSERT_TRUE(client.set_drive_redirection(share).ok());
        EXPECT_EQ(devices(), 0u) << "an unreadable policy refuses sharing";
    }
    // A missing policy file permits sharing, unlike one that cannot be parsed.
    std::filesystem::remove(dir.path() / "system.toml");
    ASSERT_TRUE(client.set_drive_redirection(share).ok());
    EXPECT_EQ(devices(), 1u);
    ASSERT_TRUE(client.set_drive_redirection(std::nullopt).ok());
    // Passing no share adds nothing, but it does not take away the device added before.
    EXPECT_EQ(devices(), 1u);
    share.label = std::string("Do\0cs", 5);
    EXPECT_EQ(client.set_drive_redirection(share).error().message(), "Invalid drive label CString");
    unsetenv("QUINTARIS_DISABLE_DRIVE");
}

// A FreeRDP client context made anywhere in the process puts FreeRDP's own channel table in
// place of the program's add-in provider; its drive device follows links out of the folder and
// knows nothing of read-only.
TEST_F(ClientSettings, ASharedFolderIsOfferedOnlyWhileFreeRDPGetsTheProgramsDriveDevice) {
    peers::TempDir dir;
    setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    rdp::drive::set_system_policy_file(dir.path() / "system.toml");
    const rdp::drive::ShareSpec read_only{"Docs", dir.path(), true}, writable{"Open", dir.path(), false};
    auto devices = [&] { return freerdp_settings_get_uint32(settings(), FreeRDP_DeviceCount); };
    rdp::client::RdpClient client(session_.get());

    // Replaces the provider for the whole process, as making a client context would. From here
    // FreeRDP's own drive device would be the one loaded.
    freerdp_register_addin_provider(freerdp_channels_load_static_addin_entry, 0);
    // A writable folder is refused as well as a read-only one, because the other device's handling
    // of links concerns both.
    for (const auto &share : {read_only, writable})
        EXPECT_EQ(client.set_drive_redirection(share).error().message(),
                  rdp::client::SHARED_FOLDER_UNAVAILABLE_TEXT);
    EXPECT_EQ(devices(), 0u) << "not offered at all";

    // Brings the program's provider back. The same client and shares now succeed, so the refusal
    // depends on the provider at the time of the call and is not remembered.
    ffi_register_bundled_addin_provider();
    ASSERT_TRUE(client.set_drive_redirection(read_only).ok());
    ASSERT_TRUE(client.set_drive_redirection(writable).ok());
    EXPECT_EQ(devices(), 2u);
}

TEST(ErrorTexts, CodesMapToTheirTextsAndUnknownOnesShowTheCode) {
    EXPECT_EQ(rdp::client::error_text_for_code(0), "The connection ended normally or was cancelled.");
    // FreeRDP keeps the class of an error in the upper 16 bits: 0x20015 is number 0x15 of the
    // connection errors, while the 0x1000B further down is a reason sent by the server.
    EXPECT_EQ(rdp::client::error_text_for_code(0x20015),
              "Wrong password. Check your password and try again.");
    EXPECT_EQ(rdp::client::error_text_for_code(0x20004), rdp::client::error_text_for_code(0x20005));
    EXPECT_EQ(rdp::client::error_text_for_code(0x20006), rdp::client::error_text_for_code(0x2000D));
    EXPECT_EQ(rdp::client::error_text_for_code(0x2000E), rdp::client::error_text_for_code(0x20013));
    EXPECT_EQ(rdp::client::error_text_for_code(0x2001D),
              "The remote machine is still starting up. Wait a moment and try again.");
    // Codes without a text of their own show the number padded to eight digits, so 0x20007 must
    // appear as 0x00020007.
    for (uint32_t code : {0x20007u, 0x20010u, 0x12345678u}) {
        std::string text = rdp::client::error_text_for_code(code);
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", code);
        EXPECT_NE(text.find(hex), std::string::npos) << text;
    }
    EXPECT_EQ(rdp::client::disconnect_text_for_code(0x1000B), "The remote session was closed.");
    EXPECT_EQ(rdp::client::disconnect_text_for_code(0x10004), "The remote session timed out.");
    EXPECT_EQ(rdp::client::disconnect_text_for_code(0x1000C), "You were signed out of the remote session.");
    // No value means there is no special text for the code, which leaves the wording to the
    // caller.
    EXPECT_EQ(rdp::client::disconnect_text_for_code(0x10006), std::nullopt);
    EXPECT_EQ(rdp::client::disconnect_text_for_code(0), std::nullopt);
}

TEST(AccessToken, AMissingScopeOrSlotFailsWithoutASignIn) {
    char *token = nullptr;
    // The count of 2 announces two more arguments, the scope and the key confirmation. Here the
    // scope is null; in the second call the scope is there, but the place for the token is
    // missing. Both must fail before the instance is used, as it is null too.
    EXPECT_FALSE(
        rdp::client::app_get_access_token_cb(nullptr, ACCESS_TOKEN_TYPE_AAD, &token, 2, nullptr, "cnf"));
    EXPECT_FALSE(
        rdp::client::app_get_access_token_cb(nullptr, ACCESS_TOKEN_TYPE_AAD, nullptr, 2, "scope", "cnf"));
    EXPECT_EQ(token, nullptr);
}

}  // namespace
