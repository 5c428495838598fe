// How FreeRDP's own messages are weighed in the program's log.
#include "rdp/wlog_bridge.h"

#include <gtest/gtest.h>
#include <winpr/wlog.h>

namespace {

using spdlog::level::level_enum;

// Levels map one to one unless both tag and function match a known routine message, which is then
// lowered to debug.
TEST(WlogBridge, LevelsMatchAndOnlyRoutineMessagesOfTheirOwnTagAreDebug) {
    struct Case {
        uint32_t wlog;
        const char *tag;
        const char *function;
        level_enum expected;
    };
    // "f" stands for a function that is not singled out, so those rows test the plain mapping. In
    // the last row a trace message from verify_cb stays trace: the lowering must not lift a
    // quieter message up to debug.
    const Case cases[] = {
        {WLOG_TRACE, "com.freerdp.core", "f", spdlog::level::trace},
        {WLOG_DEBUG, "com.freerdp.core", "f", spdlog::level::debug},
        {WLOG_INFO, "com.freerdp.core", "f", spdlog::level::info},
        {WLOG_WARN, "com.freerdp.core", "f", spdlog::level::warn},
        {WLOG_ERROR, "com.freerdp.core.nla", "nla_recv_pdu", spdlog::level::err},
        {WLOG_FATAL, "com.freerdp.core", "f", spdlog::level::critical},
        // The certificate banner the pin store answers; the same function under another tag is not it.
        {WLOG_ERROR, "com.freerdp.crypto", "tls_print_certificate_name_mismatch_error", spdlog::level::debug},
        {WLOG_ERROR, "com.freerdp.other", "tls_print_certificate_name_mismatch_error", spdlog::level::err},
        {WLOG_ERROR, "com.winpr.sspi.Kerberos", "kerberos_AcquireCredentialsHandleA", spdlog::level::debug},
        {WLOG_INFO, "com.freerdp.gdi", "gdi_init_ex", spdlog::level::debug},
        {WLOG_TRACE, "com.freerdp.crypto", "verify_cb", spdlog::level::trace},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rdp::wlog::level_for(c.wlog, c.tag, c.function), c.expected) << c.tag << " " << c.function;
}

// The opposite direction from level_for: the program's level picks WLog's threshold. A stricter
// threshold here would make WLog drop messages before the program's log could weigh them, and off
// has to silence WLog as well.
TEST(WlogBridge, WlogsFilterFollowsTheProgramsLevel) {
    const std::pair<level_enum, uint32_t> cases[] = {
        {spdlog::level::trace, WLOG_TRACE}, {spdlog::level::debug, WLOG_DEBUG},
        {spdlog::level::info, WLOG_INFO},   {spdlog::level::warn, WLOG_WARN},
        {spdlog::level::err, WLOG_ERROR},   {spdlog::level::critical, WLOG_FATAL},
        {spdlog::level::off, WLOG_OFF},
    };
    for (const auto &[level, wlog] : cases) EXPECT_EQ(rdp::wlog::wlog_level_for(level), wlog) << int(level);
}

}  // namespace
