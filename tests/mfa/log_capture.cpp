/*
 * Captures bare message texts and lowers both sign-in areas to trace level.
 */
#include "log_capture.h"

#include "common/log.h"

namespace mfa_test {

LogCapture::LogCapture() : peers::LogCapture("%v") {
    for (const char *area : {"rdp::aad", "signin::mfa"})
        common::log::get(area)->set_level(spdlog::level::trace);
}

}  // namespace mfa_test
