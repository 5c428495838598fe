#pragma once

#include "rdp/client.h"

#include <optional>
#include <string>

// What the user is told when an RDP session ends.
namespace app::sessions::rdp {

struct Notice {
    std::string status;  // the error dialog's title
    std::string message;
    bool operator==(const Notice &) const = default;
};

// Nothing when the session ended because the user closed its tab (or at shutdown).
std::optional<Notice> notice_for(const ::rdp::client::SessionOutcome &outcome, bool closed_by_user);

}  // namespace app::sessions::rdp
