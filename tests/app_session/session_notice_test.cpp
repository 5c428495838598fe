/*
 * Checks which title and message, if any, the user gets when a session ends. Each table row pairs
 * the kind of end, the optional message that came with it and whether the user closed the tab with
 * the notice that notice_for must return.
 */
#include "app/sessions/rdp/session_notice.h"

#include <gtest/gtest.h>

namespace app::sessions::rdp {
namespace {

using ::rdp::client::SessionEnd;

TEST(SessionNotice, EveryWayASessionEndsGivesItsTitleAndMessage) {
    // Stands in when a lost or ended session brings no message of its own.
    const std::string lost = "The connection to the remote computer was lost.";
    // InitFailed replaces its message with a fixed text. SettingsRefused puts a prefix before it
    // and a full stop after its first line, leaving a second line as it is. Closing the tab
    // suppresses the notice for Ended but not for ConnectFailed.
    struct Case {
        SessionEnd end;
        std::optional<std::string> message;
        bool closed_by_user;
        std::optional<Notice> expected;
    } cases[] = {
        {SessionEnd::InitFailed, "Failed to create the FreeRDP instance or its context", false,
         Notice{"Connection failed", "Failed to initialize the remote desktop client subsystem."}},
        {SessionEnd::SettingsRefused, "Invalid shared folder configuration", false,
         Notice{"Connection failed", "Invalid connection settings: Invalid shared folder configuration."}},
        {SessionEnd::SettingsRefused,
         "Invalid shared folder configuration\nFolder redirection is disabled by enterprise policy (/p.toml)",
         false,
         Notice{"Connection failed",
                "Invalid connection settings: Invalid shared folder configuration.\n"
                "Folder redirection is disabled by enterprise policy (/p.toml)"}},
        {SessionEnd::SettingsRefused, "Input exceeds the maximum allowed length", false,
         Notice{"Connection failed",
                "Invalid connection settings: Input exceeds the maximum allowed length."}},
        {SessionEnd::ConnectFailed, "Authentication failed.", false,
         Notice{"Connection failed", "Authentication failed."}},
        // A tab closed while connecting still gets its update; the tab is no longer shown.
        {SessionEnd::ConnectFailed, "Cancelled.", true, Notice{"Connection failed", "Cancelled."}},
        {SessionEnd::Lost, "The network went away.", false,
         Notice{"Connection lost", "The network went away."}},
        {SessionEnd::Lost, std::nullopt, false, Notice{"Connection lost", lost}},
        {SessionEnd::Ended, "The administrator ended the session.", false,
         Notice{"Session ended", "The administrator ended the session."}},
        {SessionEnd::Ended, std::nullopt, false, Notice{"Session ended", lost}},
        {SessionEnd::Ended, "The administrator ended the session.", true, std::nullopt},
    };
    // The kind, message and flag are printed on a mismatch, since the loop alone would not tell
    // which row failed.
    for (const auto &c : cases)
        EXPECT_EQ(notice_for({c.end, c.message}, c.closed_by_user), c.expected)
            << int(c.end) << " " << c.message.value_or("-") << " " << c.closed_by_user;
}

}  // namespace
}  // namespace app::sessions::rdp
