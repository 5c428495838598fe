// Resizing the window of an "Adaptive" RDP tab as a person drags its edge, against xrdp: the
// whole UI resizes the session view, which asks the session for its new size. However fast the
// sizes come, the session lives, the remote desktop follows the drag and ends at the tab's size.
#include "peers/xrdp.h"
#include "rdp_end_to_end.h"

#include <QElapsedTimer>

#include <cmath>
#include <functional>
#include <set>

namespace {

using namespace std::chrono_literals;

class RdpResizeAgainstXrdp : public RdpEndToEnd {
protected:
    void SetUp() override {
        RdpEndToEnd::SetUp();
        wire_sessions(nullptr);
        ui.quick()->resize(1100, 760);
        ui.settle();
    }

    // An "Adaptive" tab on the server whose certificate question has just been answered; -1 when
    // no question came.
    int answered_adaptive_tab() {
        const int tab =
            open_tab({"xrdp box", server_.port(), server_.user(), server_.password(), "Adaptive", "TLS"});
        if (tab <= 0 || !pump_until([&] { return prompt_ready() || !tab_row(tab); }) || !prompt()) {
            ADD_FAILURE() << "no certificate question: " << ui.window.get_connection_error().toStdString();
            return -1;
        }
        ui.click(ui.find("cert_connect", prompt()));
        return tab;
    }
    // An "Adaptive" tab on the server, connected and showing the desktop at the tab's size.
    int open_adaptive_tab() {
        const int tab =
            open_tab({"xrdp box", server_.port(), server_.user(), server_.password(), "Adaptive", "TLS"});
        if (tab <= 0 || !connect_through_prompt(tab)) return -1;
        if (!server_.session_display(30s)) {
            ADD_FAILURE() << "the xrdp session never started";
            return -1;
        }
        // A coloured desktop, so that a screenshot shows how much of the tab it fills.
        std::vector<std::string> root = server_.in_session();
        root.insert(root.end(), {"xsetroot", "-solid", "#3366cc"});
        EXPECT_EQ(peers::run(root), 0);
        return settled_at_tab_size(tab) ? tab : -1;
    }

    // The desktop size the view asks for: its size in pixels (scale 1, rendering scale 100 %),
    // made even as the display-control channel sends it.
    rdp::DesktopSize tab_size() {
        QQuickItem *view = loaded("view_RdpSessionView");
        if (!view) return {};
        auto even = [](double side) { return uint32_t(std::lround(side)) & ~1u; };
        return {even(view->width()), even(view->height())};
    }
    std::optional<rdp::DesktopSize> served_size() { return server_.session_display_size(); }
    // The session's desktop, the tab's picture and the served display are all of the tab's size.
    bool at_tab_size(int tab) {
        const auto open = state_.find(app::sessions::rdp::TabId(tab));
        const rdp::DesktopSize wanted = tab_size();
        const QImage frame = ui.window.get_active_rdp_frame();
        if (!open || open->session->desktop_size() != wanted) return false;
        if (frame.size() != QSize(int(wanted.first), int(wanted.second))) return false;
        return served_size() == wanted;
    }
    // Waits for the tab to reach its size; false, with what the tab and the server show, when it
    // ends or does not get there.
    bool settled_at_tab_size(int tab) {
        if (pump_until([&] { return !tab_row(tab) || at_tab_size(tab); }, 60s) && tab_row(tab)) return true;
        const rdp::DesktopSize wanted = tab_size();
        const auto served = served_size();
        ADD_FAILURE() << (tab_row(tab) ? "the tab did not reach its size " + std::to_string(wanted.first) +
                                             "x" + std::to_string(wanted.second)
                                       : std::string("the session ended"))
                      << "; the server's display is "
                      << (served ? std::to_string(served->first) + "x" + std::to_string(served->second)
                                 : std::string("gone"))
                      << "; the window says \"" << ui.window.get_connection_error_title().toStdString()
                      << " – " << ui.window.get_connection_error().toStdString() << "\"\n"
                      << server_.log_tail(20);
        return false;
    }

    // Resizes the window `count` times, one size every `spacing`, as dragging its edge does, from
    // its current size by steps of `step` that turn back every `turn` steps, calling `meanwhile`
    // as the window's events are handled. False when the tab ends meanwhile.
    bool drag_edge(int tab, int count, std::chrono::milliseconds spacing, QSize step, int turn = 4,
                   const std::function<void()> &meanwhile = {}) {
        QElapsedTimer clock;
        clock.start();
        const QSize start = ui.quick()->size();
        for (int i = 1; i <= count; ++i) {
            // Out and back, as a hand moves: 1, 2, 3, 4, 3, 2, 1, 0, 1, ... for a turn of 4.
            const int phase = i % (2 * turn), reach = phase <= turn ? phase : 2 * turn - phase;
            ui.quick()->resize(start + step * reach + QSize(i % 3, 0));
            while (clock.elapsed() < i * spacing.count()) {
                ui.settle(10);
                if (meanwhile) meanwhile();
                if (!tab_row(tab)) return false;
            }
        }
        return true;
    }
    // The session's desktop as its connection has it now.
    rdp::DesktopSize session_desktop(int tab) {
        const auto open = state_.find(app::sessions::rdp::TabId(tab));
        return open ? open->session->desktop_size() : rdp::DesktopSize{};
    }

    peers::Xrdp server_;
};

TEST_F(RdpResizeAgainstXrdp, AStormOfResizesKeepsTheSessionAndEndsAtTheTabsSize) {
    const int tab = open_adaptive_tab();
    ASSERT_GT(tab, 0);
    // 30 sizes in 10 s, three times over, each ending at another size.
    const QSize steps[] = {{-24, -14}, {30, 18}, {-18, 22}};
    for (const QSize step : steps) {
        EXPECT_TRUE(drag_edge(tab, 30, 333ms, step)) << "the session ended during the storm";
        ASSERT_TRUE(settled_at_tab_size(tab));
    }
    ui.screenshot("rdp-after-resize-storm.png");
    close_and_wait(tab);
}

TEST_F(RdpResizeAgainstXrdp, SlowResizesAndAOneSecondBurstEachEndAtTheTabsSize) {
    const int tab = open_adaptive_tab();
    ASSERT_GT(tab, 0);
    struct Drag {
        const char *name;
        int count;
        std::chrono::milliseconds spacing;
        QSize step;
    };
    const Drag drags[] = {
        {"one settled size every 1.5 s", 6, 1500ms, {-40, -20}},
        {"sizes within one second", 20, 50ms, {36, 16}},
    };
    for (const Drag &drag : drags) {
        SCOPED_TRACE(drag.name);
        EXPECT_TRUE(drag_edge(tab, drag.count, drag.spacing, drag.step)) << "the session ended";
        ASSERT_TRUE(settled_at_tab_size(tab));
    }
    close_and_wait(tab);
}

TEST_F(RdpResizeAgainstXrdp, TheDesktopFollowsAContinuousDragAndEndsAtTheTabsSize) {
    const int tab = open_adaptive_tab();
    ASSERT_GT(tab, 0);
    // 20 s without a pause, a new size every 50 ms, 1.6 s out and 1.6 s back.
    const rdp::DesktopSize before = session_desktop(tab);
    std::set<rdp::DesktopSize> taken;
    EXPECT_TRUE(drag_edge(tab, 400, 50ms, {-3, -2}, 32, [&] { taken.insert(session_desktop(tab)); }))
        << "the session ended during the drag";
    taken.erase(before);
    // Under ThreadSanitizer on a busy machine a layout takes up to seconds to be applied.
    EXPECT_GE(taken.size(), 3u) << "the desktop did not follow the drag";
    ASSERT_TRUE(settled_at_tab_size(tab));
    ui.screenshot("rdp-after-drag.png");
    close_and_wait(tab);
}

TEST_F(RdpResizeAgainstXrdp, ResizingFromTheMomentTheTabConnectsKeepsTheSession) {
    const int tab = answered_adaptive_tab();
    ASSERT_GT(tab, 0);
    // The window is dragged while the session signs in, starts and takes its first size.
    EXPECT_TRUE(drag_edge(tab, 200, 50ms, {-4, -2}, 16)) << "the session ended";
    ASSERT_TRUE(settled_at_tab_size(tab));
    close_and_wait(tab);
}

// The session's desktop is painted on and on from the moment it exists (a video, an animation)
// while the window is dragged from the moment the tab connects: xrdp, still reading the pictures of
// one size, would end the session at a layout that comes meanwhile.
TEST_F(RdpResizeAgainstXrdp, ResizesWhileTheDesktopIsPaintedOnKeepTheSession) {
    const int tab = answered_adaptive_tab();
    ASSERT_GT(tab, 0);
    std::optional<peers::Process> painter;
    const auto paint_once_it_runs = [&] {
        if (painter || !server_.session_display(std::chrono::milliseconds(0))) return;
        std::vector<std::string> paint = server_.in_session();
        paint.insert(paint.end(),
                     {"sh", "-c", "while :; do xsetroot -solid '#3366cc'; xsetroot -solid '#cc6633'; done"});
        painter.emplace(paint);
    };
    EXPECT_TRUE(drag_edge(tab, 200, 50ms, {-4, -2}, 16, paint_once_it_runs)) << "the session ended";
    painter.reset();
    ASSERT_TRUE(settled_at_tab_size(tab));
    close_and_wait(tab);
}

}  // namespace
