#pragma once

#include "rdp/types.h"

#include <cstdint>
#include <set>
#include <vector>

namespace rdp {

// The keys and pointer buttons a session's input has pressed on the server and not released, as
// the session's thread sent them: the one record of what a tab holds down. A server keeps what a
// client held past its leaving, and repeats a held key into whatever has its focus there: a tab
// that loses the keyboard, and a session that ends, let go of these. The session's thread only.
class HeldOnServer {
public:
    // Follows one event the session sent.
    void note(const RdpInputEvent &event);
    // The events that let go of everything held: buttons, then keys, then Unicode codes, each
    // in ascending order.
    std::vector<RdpInputEvent> releases() const;

private:
    std::set<uint16_t> buttons_;  // PTR_FLAGS_BUTTON1..3
    uint16_t x_ = 0, y_ = 0;      // where the last button event was
    std::set<uint32_t> keys_;     // RDP_SCANCODE_*
    std::set<uint16_t> unicode_;
};

}  // namespace rdp
