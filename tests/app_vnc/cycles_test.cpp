/*
 * Opens and closes sessions against a real Xvnc server and compares this process's thread and
 * descriptor counts before and after. Half of the tabs are closed while still connecting, so both
 * ways of ending a worker are covered.
 */
#include "peers/process_counts.h"
#include "peers/xvnc.h"
#include "vnc_fixture.h"

namespace app_vnc_test {
namespace {

using VncCycles = VncController;

TEST_F(VncCycles, TwentyConnectsAndClosesLeaveNoThreadOrDescriptorBehind) {
    peers::Xvnc server;
    ASSERT_TRUE(server.failure().empty()) << server.failure();
    int next_tab = 2000000;
    // Every other tab is closed while it still connects.
    const auto cycle = [&](bool wait_for_connected) {
        const int tab = next_tab++;
        connect(server.port());
        ASSERT_EQ(window_->get_active_connection_tab(), tab);
        if (wait_for_connected) {
            ASSERT_TRUE(pump_until([&] { return status_is(tab, "connected"); }));
        }
        window_->invoke_close_vnc_tab(tab);
    };
    // One full round comes first, so that whatever is set up once and kept is already in the
    // counts taken below.
    cycle(true);
    pump_for(300ms);
    const size_t threads_before = peers::threads_of(), descriptors_before = peers::descriptors_of();
    // Even rounds wait for "connected", odd ones close at once.
    for (int i = 0; i < 20; ++i) cycle(i % 2 == 0);
    // Closing does not wait for the worker, so the counts may settle only some time later.
    EXPECT_TRUE(pump_until([&] {
        return peers::threads_of() == threads_before && peers::descriptors_of() == descriptors_before;
    })) << peers::threads_of()
        << " threads (" << threads_before << " before), " << peers::descriptors_of() << " descriptors ("
        << descriptors_before << " before)";
    EXPECT_TRUE(window_->vnc_tabs_rows().empty());
}

}  // namespace
}  // namespace app_vnc_test
