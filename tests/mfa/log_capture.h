#pragma once

#include "peers/log_capture.h"

namespace mfa_test {

// Collects the message texts of everything logged while it exists; the sign-in's areas log at
// every level meanwhile.
class LogCapture : public peers::LogCapture {
public:
    LogCapture();
};

}  // namespace mfa_test
