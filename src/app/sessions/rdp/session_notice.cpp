/*
 * Chooses the title and text for the way a session ended, or nothing when the user need not be
 * told.
 */
#include "app/sessions/rdp/session_notice.h"

namespace app::sessions::rdp {

using ::rdp::client::SessionEnd;

namespace {
constexpr const char *CONNECTION_LOST = "The connection to the remote computer was lost.";
}  // namespace

std::optional<Notice> notice_for(const ::rdp::client::SessionOutcome &outcome, bool closed_by_user) {
    const std::string detail = outcome.message.value_or("");
    switch (outcome.end) {
        case SessionEnd::InitFailed:
            // The outcome's own message is left out here.
            return Notice{"Connection failed", "Failed to initialize the remote desktop client subsystem."};
        case SessionEnd::SettingsRefused: {
            // A second line (why a shared folder was refused) follows the sentence as it is.
            const size_t line_end = detail.find('\n');
            // "A\nB" becomes "Invalid connection settings: A.\nB": the full stop goes before the
            // line break. Without a break, substr takes the whole detail.
            std::string message = "Invalid connection settings: " + detail.substr(0, line_end) + ".";
            if (line_end != std::string::npos) message += detail.substr(line_end);
            return Notice{"Connection failed", message};
        }
        case SessionEnd::ConnectFailed:
            return Notice{"Connection failed", outcome.message.value_or("Failed to connect to RDP server")};
        case SessionEnd::Lost:
            return Notice{"Connection lost", outcome.message.value_or(CONNECTION_LOST)};
        case SessionEnd::Ended:
            // Only a clean end is silenced by the user's close; a failure or a lost connection is
            // still reported.
            if (closed_by_user) return std::nullopt;
            return Notice{"Session ended", outcome.message.value_or(CONNECTION_LOST)};
    }
    // Reached only with a value outside the enumerators.
    return std::nullopt;
}

}  // namespace app::sessions::rdp
