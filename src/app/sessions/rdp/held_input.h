#pragma once

#include "rdp/types.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>

// What the RDP input controller pressed on each tab and has not released, and the releases it
// still owes after a focus loss. UI thread only.
namespace app::sessions::rdp {

struct TabHeld {
    std::optional<::rdp::InputSender> queue;  // the tab's session queue the presses went to
    std::set<uint32_t> keys;                  // RDP_SCANCODE_*
    std::set<uint16_t> unicode;
    std::set<uint16_t> buttons;  // PTR_FLAGS_BUTTON1..3
    uint16_t x = 0;
    uint16_t y = 0;
    bool empty() const { return keys.empty() && unicode.empty() && buttons.empty(); }
};

// True when the release is settled (queued, or the session is gone); false keeps it owed.
using ReleaseSender = std::function<bool(const TabHeld &tab, const ::rdp::RdpInputEvent &event)>;

struct HeldInput {
    std::map<uint32_t, TabHeld> held;
    std::map<uint32_t, TabHeld> pending;

    // Moves everything held into the owed releases.
    void owe_all_held();
    // Sends owed releases, per tab buttons then keys then Unicode codes, each ascending.
    // Returns how many were settled.
    unsigned release_pending(const ReleaseSender &send);
    // Removes the tab's held entry once nothing is held there.
    void drop_if_empty(uint32_t tab);
};

// Settles against the queue the tab's presses went to.
bool send_release(const TabHeld &tab, const ::rdp::RdpInputEvent &event);

}  // namespace app::sessions::rdp
