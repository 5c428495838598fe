// FreeRDP is loaded on its first use. This program links the engine alone (not FreeRDP), so its
// one test sees the process before and after that first use.
#include <gtest/gtest.h>
#include <winpr/wlog.h>

#include <fstream>
#include <iterator>
#include <string>

#include "peers/log_capture.h"
#include "rdp/freerdp_library.h"
#include "rdp/wlog_bridge.h"

namespace {

bool mapped(const std::string &library) {
    std::ifstream maps("/proc/self/maps");
    const std::string text{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
    return text.find(library) != std::string::npos;
}

int PREPARED_BEFORE_FIRST_CALL_RETURNED = 0;
int PREPARED_ONCE_LOADED = 0;

TEST(FreeRdpOnDemand, LoadsOnFirstUseAfterWhatMustComeFirstAndRunsLaterPreparationsAtOnce) {
    peers::LogCapture capture;
    ASSERT_FALSE(rdp::freerdp_library().loaded());
    ASSERT_FALSE(mapped("libfreerdp"));
    rdp::wlog::route_to_logger();
    rdp::freerdp_library().when_loaded([] { ++PREPARED_BEFORE_FIRST_CALL_RETURNED; });
    EXPECT_FALSE(mapped("libfreerdp")) << "handing over what FreeRDP needs first loads nothing";
    EXPECT_EQ(PREPARED_BEFORE_FIRST_CALL_RETURNED, 0);

    wLog *log = WLog_Get("com.quintaris.on-demand");
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(rdp::freerdp_library().loaded());
    EXPECT_TRUE(mapped("libfreerdp-client3"));
    EXPECT_EQ(PREPARED_BEFORE_FIRST_CALL_RETURNED, 1);

    // FreeRDP's own message goes through the program's log, as routed before FreeRDP was there.
    const auto print =
        reinterpret_cast<decltype(&WLog_PrintMessage)>(rdp::freerdp_library().function("WLog_PrintMessage"));
    print(log, WLOG_MESSAGE_TEXT, WLOG_WARN, __LINE__, __FILE__, __func__, "%s", "said on demand");
    EXPECT_TRUE(capture.contains("warning said on demand")) << testing::PrintToString(capture.lines());

    rdp::freerdp_library().when_loaded([] { ++PREPARED_ONCE_LOADED; });
    EXPECT_EQ(PREPARED_ONCE_LOADED, 1) << "a preparation handed over once FreeRDP is loaded runs at once";
    EXPECT_EQ(PREPARED_BEFORE_FIRST_CALL_RETURNED, 1);
}

}  // namespace
