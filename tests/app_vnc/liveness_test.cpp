/*
 * Types into a tab whose server has gone silent and checks that the tab ends as lost, no sooner
 * than vnc::LIVENESS_BOUND, and keeps its last picture. The server is paused only after a first
 * picture has arrived, so there is one to keep.
 */
#include "peers/xvnc.h"
#include "vnc/config.h"
#include "vnc_fixture.h"

namespace app_vnc_test {
namespace {

using VncLiveness = VncController;

// A stopped Xvnc: its kernel still takes and acknowledges what the tab sends, nothing answers.
TEST_F(VncLiveness, AServerThatStopsAnsweringWhileTheUserTypesEndsTheTabAsLost) {
    peers::Xvnc server;
    ASSERT_TRUE(server.failure().empty()) << server.failure();
    connect(server.port());
    ASSERT_TRUE(pump_until([&] { return !window_->get_active_vnc_frame().isNull(); }))
        << window_->get_vnc_banner().toStdString();
    pump_for(500ms);
    server.pause();
    const auto stopped = std::chrono::steady_clock::now();
    // The 15 seconds of slack end the loop if the tab never does; the assertion after it then
    // fails with the status.
    const auto limit = stopped + vnc::LIVENESS_BOUND + 15s;
    while (!status_is(2000000, "ended") && std::chrono::steady_clock::now() < limit) {
        window_->invoke_vnc_key_event(QStringLiteral("a"), true, 0, 0);
        window_->invoke_vnc_key_event(QStringLiteral("a"), false, 0, 0);
        pump_for(300ms);
    }
    const auto took = std::chrono::steady_clock::now() - stopped;
    ASSERT_TRUE(status_is(2000000, "ended")) << "still " << row(2000000)->status.toStdString();
    EXPECT_EQ(window_->get_vnc_banner(), QStringLiteral("The connection to the remote computer was lost."));
    // Guards against giving up too early; the loop's limit covers the other side.
    EXPECT_GE(took, vnc::LIVENESS_BOUND);
    EXPECT_FALSE(window_->get_active_vnc_frame().isNull()) << "the last picture stays";
}

}  // namespace
}  // namespace app_vnc_test
