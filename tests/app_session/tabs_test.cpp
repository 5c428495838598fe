/*
 * Checks how frames, cursor shapes and tab switches reach the main window, with two RDP tabs that
 * have no session threads behind them. A test draws into a session's buffer or hands it a pointer,
 * and the session's sink posts the change to the Qt event loop. Nothing posted shows in the window
 * until pump runs that loop, whereas switching or closing a tab takes effect within the call. The
 * tabs have ids 11 and 12, and the window shows the picture and cursor of the one in front.
 */
#include "app/sessions/rdp/tabs.h"
#include "app/sessions/rdp/frame_delivery.h"
#include "common/active_tab.h"
#include "peers/core_application.h"
#include "rdp/session_record.h"
#include "window/main_window.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <thread>

namespace app::sessions::rdp {
namespace {

using namespace std::chrono_literals;

// Two RDP tabs known to the controller, without session threads: the sinks are driven by hand.
class TabHandlers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peers::ensure_core_application(); }
    void SetUp() override {
        // Ids are handed out from here, so the first tab is 11 and the second 12, the numbers the
        // tests pass to switch_tab and close_tab.
        state_.next_tab_id->value = 11;
        first_ = state_.open_tab(QStringLiteral("t"), false, {}, as_weak(window_));
        second_ = state_.open_tab(QStringLiteral("t"), true, {}, as_weak(window_));
    }
    // The active tab is kept in common, not in the fixture, so what one test leaves active would
    // carry over into the next.
    void TearDown() override { common::deactivate_input(); }

    // Runs the posted steps for at least `time`, and on until no repaint is pending (a busy
    // machine may run a paced repaint late), at most 10 s.
    void pump(std::chrono::milliseconds time = 40ms) {
        const auto start = std::chrono::steady_clock::now();
        const auto pending = [&] {
            return first_->repaint_pending.load() || second_->repaint_pending.load();
        };
        // The minimum time matters to the tests that expect no change: with nothing pending, the
        // loop would otherwise end before a wrong repaint could show.
        while (std::chrono::steady_clock::now() < start + time ||
               (pending() && std::chrono::steady_clock::now() < start + 10s)) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(1ms);
        }
    }
    // One solid frame of 2x2 pixels drawn into the session's buffer and handed to the tab's sink,
    // as a paint does.
    void deliver(const RdpTab &tab, uint8_t red) {
        ::rdp::SessionRecord &session = *tab.session;
        std::lock_guard paint(session.paint_lock());
        // The buffer is made once, 2 x 2 pixels of 4 bytes = 16 bytes; later frames overwrite it
        // in place.
        if (!session.drawing_buffer())
            session.replace_drawing_buffer(::rdp::SessionRecord::new_drawing_buffer(16), 2, 2);
        // Each byte gets the same value, so the red read back does not depend on the channel
        // order.
        std::fill_n(session.drawing_buffer(), 16, red);
        const ::rdp::FrameRect whole{0, 0, 2, 2};
        ::rdp::FrameUpdate update = session.drawing();
        // The span only points at the local rectangle, which has to outlive deliver_frame.
        update.damage = std::span(&whole, 1);
        session.deliver_frame(update);
    }
    bool has_frame(RdpTab &tab) {
        std::lock_guard lock(tab.mutex);
        return !tab.picture.isNull();
    }

    // Declared first and so destroyed last: the tabs hold weak handles to this window.
    MainWindow window_;
    RdpSessionState state_;
    std::shared_ptr<RdpTab> first_, second_;
};

TEST_F(TabHandlers, FramesReachTheFrontTabAndSwitchingShowsTheStoredPicture) {
    switch_tab(window_, state_, 11);
    EXPECT_TRUE(window_.get_is_connecting());
    deliver(*first_, 0x40);
    pump();
    EXPECT_EQ(state_.rows()[0].status, QStringLiteral("connected"));
    EXPECT_EQ(window_.get_connection_tabs()->count(), 2);
    ASSERT_FALSE(window_.get_active_rdp_frame().isNull());
    EXPECT_EQ(window_.get_active_rdp_frame().pixelColor(0, 0).red(), 0x40);
    EXPECT_FALSE(window_.get_is_connecting());

    switch_tab(window_, state_, 12);
    // Tab 12 has drawn nothing yet, so the picture of tab 11 must not stay on screen.
    EXPECT_TRUE(window_.get_active_rdp_frame().isNull());
    EXPECT_TRUE(window_.get_is_connecting()) << "the front tab is still connecting";
    EXPECT_TRUE(window_.get_session_mic_active());
    deliver(*first_, 0x80);  // tab 11 is behind: not repainted
    pump();
    EXPECT_TRUE(window_.get_active_rdp_frame().isNull());
    switch_tab(window_, state_, 11);
    EXPECT_EQ(window_.get_active_rdp_frame().pixelColor(0, 0).red(), 0x80)
        << "brought back, it shows what its session drew meanwhile";
    EXPECT_FALSE(window_.get_is_connecting());
    EXPECT_FALSE(window_.get_session_mic_active());

    // -1 stands for no tab: the connecting sign goes out although tab 12 has still had no frame.
    switch_tab(window_, state_, -1);
    EXPECT_EQ(common::active_tab_id(), -1);
    EXPECT_TRUE(window_.get_active_rdp_frame().isNull());
    EXPECT_FALSE(window_.get_is_connecting());
}

TEST_F(TabHandlers, ClosingTheFrontTabShowsTheInspectorAndItsFramesAreNeverStoredAgain) {
    switch_tab(window_, state_, 11);
    deliver(*first_, 0x10);
    pump();
    ASSERT_TRUE(has_frame(*first_));
    ::rdp::activate_tab(11, first_->session);  // a frame already past the sink's check when the tab closes
    // Not pumped before the close, so whatever this frame posts runs when the tab is already
    // closed and must not store a picture again.
    deliver(*first_, 0x20);
    close_tab(&window_, state_, 11);
    pump();
    EXPECT_FALSE(has_frame(*first_));
    EXPECT_TRUE(first_->session->stop_requested());
    EXPECT_EQ(window_.get_active_connection_tab(), -1);
    EXPECT_EQ(common::active_tab_id(), -1);
    EXPECT_FALSE(window_.get_is_connecting());
    ASSERT_EQ(window_.get_connection_tabs()->count(), 1);

    switch_tab(window_, state_, 12);
    close_tab(&window_, state_, 11);  // a tab no longer open changes nothing
    EXPECT_EQ(window_.get_active_connection_tab(), 12);
}

TEST_F(TabHandlers, CursorShapesNeedWholeBuffersAndFollowTheFrontTab) {
    ::rdp::PointerShape shape{std::vector<uint8_t>(4 * 4 * 4, 0xFF), 4, 4, 1, 2};
    apply_pointer_shape(window_, shape);
    EXPECT_TRUE(window_.get_active_pointer_visible());
    EXPECT_EQ(window_.get_active_pointer_image().size(), QSize(4, 4));
    EXPECT_EQ(window_.get_active_pointer_hotspot_y(), 2);
    // One byte short of the 4 x 4 x 4 = 64 that the size calls for.
    shape.rgba.pop_back();
    apply_pointer_shape(window_, shape);
    EXPECT_FALSE(window_.get_active_pointer_visible()) << "a short buffer is no cursor";

    switch_tab(window_, state_, 11);
    second_->session->deliver_pointer(::rdp::PointerShape{std::vector<uint8_t>(8 * 8 * 4, 0x7F), 8, 8, 0, 0});
    pump();
    EXPECT_FALSE(window_.get_active_pointer_visible()) << "a tab behind keeps its cursor to itself";
    // No pump here: the shape kept for tab 12 has to appear through the switch itself.
    switch_tab(window_, state_, 12);
    EXPECT_TRUE(window_.get_active_pointer_visible());
    EXPECT_EQ(window_.get_active_pointer_image().size(), QSize(8, 8));
    second_->session->deliver_pointer(std::nullopt);
    pump();
    EXPECT_FALSE(window_.get_active_pointer_visible());
}

}  // namespace
}  // namespace app::sessions::rdp
