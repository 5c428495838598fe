/*
 * These tests exercise what a session keeps without any server: its sizes, its input queue, the
 * descriptor that wakes it, the handles of its channels, and the process-wide slot for the tab in
 * front. Nothing connects, so the FreeRDP pointers are made from plain numbers and serve only to
 * be stored and compared. The slot outlives a single test, so the tests that activate a tab end
 * with it emptied by common::deactivate_input().
 */
#include "rdp/session_record.h"
#include "common/active_tab.h"

#include <fmt/format.h>
#include <freerdp/input.h>
#include <freerdp/scancode.h>
#include <gtest/gtest.h>
#include <poll.h>

namespace {

using rdp::DesktopSize;
using rdp::SessionRecord;

TEST(SessionRecord, DesktopSizesStartClampedAtTheRequestAndFollowPaints) {
    // Each side is clamped by itself: the width 100 is raised to 200 and the height 9000 lowered
    // to 8192.
    SessionRecord clamped(7, {100, 9000, 1, 100});
    EXPECT_EQ(clamped.desktop_size(), DesktopSize(200u, 8192u));
    EXPECT_EQ(clamped.layouts().wanted(), DesktopSize(100u, 9000u)) << "the view's wish is not clamped";
    // The call returns the size it replaces, here the clamped request, and stores the painted one;
    // painting 1280x720 again replaces nothing and returns an empty result.
    EXPECT_EQ(clamped.record_painted_size(1280, 720), DesktopSize(200u, 8192u));
    EXPECT_FALSE(clamped.record_painted_size(1280, 720)) << "a repeated size is not reported";
    EXPECT_EQ(clamped.desktop_size(), DesktopSize(1280u, 720u));

    EXPECT_EQ(SessionRecord(8, {}).desktop_size(), DesktopSize(1920u, 1080u)) << "the default request";
    EXPECT_EQ(SessionRecord(9, {150, 10000, 1, 100}).desktop_size(), DesktopSize(200u, 8192u));
}

TEST(SessionRecord, TheDesiredSizeKeepsTheLatestWish) {
    SessionRecord session(60, {1024, 768, 1, 100});
    // Two wishes in a row without a read between them: the second replaces the first instead of
    // queueing behind it.
    session.layouts().want({1366, 768});
    session.layouts().want({1600, 900});
    EXPECT_EQ(session.layouts().wanted(), DesktopSize(1600u, 900u));
    auto *disp = reinterpret_cast<DispClientContext *>(0x6000);
    session.set_disp(disp);
    EXPECT_EQ(session.disp(), disp);
    session.set_disp(nullptr);
    EXPECT_EQ(session.disp(), nullptr);
}

// What the session's input holds down on the server, and what lets go of it: buttons, then keys,
// then Unicode codes, a button where the last button event was; a repeated press is held once,
// wheel turns hold nothing, and a character let go as another case is still held as it went down.
TEST(HeldOnServer, ReleasesWhatThePressesSentStillHold) {
    using Event = rdp::RdpInputEvent;
    // The trace: button 1 goes down and stays down, button 2 goes down and up, key A is pressed
    // twice and released once, right Alt stays down, left Shift goes down and up, and the codes e9
    // and 61 go down while only 41 is released.
    rdp::HeldOnServer held;
    for (const Event &event : std::vector<Event>{
             {Event::Mouse{PTR_FLAGS_DOWN | PTR_FLAGS_BUTTON1, 5, 6}},
             {Event::Mouse{PTR_FLAGS_DOWN | PTR_FLAGS_BUTTON2, 7, 8}},
             {Event::Mouse{PTR_FLAGS_BUTTON2, 9, 9}},
             {Event::Mouse{PTR_FLAGS_WHEEL | 0x78, 9, 9}},
             {Event::Keyboard{RDP_SCANCODE_KEY_A, true}},
             {Event::Keyboard{RDP_SCANCODE_KEY_A, true}},
             {Event::Keyboard{RDP_SCANCODE_RMENU, true}},
             {Event::Keyboard{RDP_SCANCODE_LSHIFT, true}},
             {Event::Keyboard{RDP_SCANCODE_LSHIFT, false}},
             {Event::Unicode{0, 0xE9}},
             {Event::Unicode{0, 0x61}},
             {Event::Unicode{KBD_FLAGS_RELEASE, 0x41}},
             {Event::Keyboard{RDP_SCANCODE_KEY_A, false}},
         })
        held.note(event);
    // The releases are flattened to text so that kind, fields and order are compared in one step
    // and a failure prints readably.
    std::vector<std::string> releases;
    for (const Event &event : held.releases())
        std::visit(
            [&](const auto &e) {
                using E = std::decay_t<decltype(e)>;
                // The visitor receives const references, so the type is decayed before it is
                // compared with the alternatives.
                if constexpr (std::is_same_v<E, Event::Mouse>)
                    releases.push_back(fmt::format("mouse {:x} {},{}", e.flags, e.x, e.y));
                else if constexpr (std::is_same_v<E, Event::Keyboard>)
                    releases.push_back(fmt::format("key {:x} {}", e.scancode, e.down ? "down" : "up"));
                else if constexpr (std::is_same_v<E, Event::Unicode>)
                    releases.push_back(fmt::format("unicode {:x} {:x}", e.flags, e.code));
            },
            event.value);
    // 1000 is the button 1 flag without the down flag, which makes it a release, at 9,9 and not at
    // 5,6 where the button went down. 138 is right Alt, scancode 38 with the extended bit 100.
    // 8000 is the release flag; 61 comes before e9 although e9 was pressed first.
    EXPECT_EQ(releases, (std::vector<std::string>{"mouse 1000 9,9", "key 138 up", "unicode 8000 61",
                                                  "unicode 8000 e9"}));
}

TEST(SessionRecord, InputReachesTheSessionUntilItDropsItsEnd) {
    SessionRecord session(40, {});
    // The event is sent before anything has taken the receiving end, and waits in the queue until
    // the receiver below reads it.
    ASSERT_EQ(session.input().try_send({rdp::RdpInputEvent::Keyboard{RDP_SCANCODE_KEY_A, true}}),
              rdp::SendResult::Queued);
    {
        // The receiver lives only in this block; its destruction at the closing brace is what
        // closes the channel for the sender.
        rdp::InputReceiver receiver = session.take_input();
        EXPECT_TRUE(receiver.try_recv());
        EXPECT_TRUE(session.input().open());
    }
    EXPECT_FALSE(session.input().open());
    EXPECT_EQ(session.input().try_send({rdp::RdpInputEvent::Keyboard{RDP_SCANCODE_KEY_A, true}}),
              rdp::SendResult::Disconnected);

    // When no one takes the receiver, no destruction of it can close the channel, so close_input()
    // has to do that.
    SessionRecord never_ran(41, {});
    never_ran.close_input();
    EXPECT_EQ(never_ran.input().try_send({rdp::RdpInputEvent::Synchronize{1}}),
              rdp::SendResult::Disconnected);
}

// The session's thread sleeps until there is work: what gives it work wakes it.
TEST(SessionRecord, QueuedInputAStopAndBeingBroughtToTheFrontWakeTheSession) {
    const auto woken = [](const SessionRecord &session) {
        // A zero time-out makes poll() report the present state without waiting. Clearing
        // afterwards means each call tells only of wakes since the previous one.
        pollfd ready{session.wake().fd(), POLLIN, 0};
        const bool readable = poll(&ready, 1, 0) == 1;
        session.wake().clear();
        return readable;
    };
    auto session = std::make_shared<SessionRecord>(42, rdp::RequestedView{});
    EXPECT_FALSE(woken(*session));
    ASSERT_EQ(session->input().try_send({rdp::RdpInputEvent::Keyboard{RDP_SCANCODE_KEY_A, true}}),
              rdp::SendResult::Queued);
    EXPECT_TRUE(woken(*session)) << "queued input";
    EXPECT_FALSE(woken(*session)) << "cleared until woken again";
    ASSERT_EQ(session->input().try_send_all({{rdp::RdpInputEvent::Synchronize{1}}}), rdp::SendResult::Queued);
    EXPECT_TRUE(woken(*session)) << "queued events";
    rdp::activate_tab(42, session);
    EXPECT_TRUE(woken(*session)) << "brought to the front";
    common::deactivate_input();
    EXPECT_FALSE(woken(*session)) << "sent to the back: nothing to show";
    session->request_stop();
    EXPECT_TRUE(woken(*session)) << "a stop request";
}

TEST(SessionRecord, QueueReportsFullAndDisconnected) {
    // With room for one event and nobody reading, the second send finds the queue full. Once the
    // receiver is gone the answer changes to Disconnected, although the first event was never
    // read.
    auto [sender, receiver] = rdp::make_input_channel(1);
    EXPECT_EQ(sender.try_send({rdp::RdpInputEvent::Synchronize{1}}), rdp::SendResult::Queued);
    EXPECT_EQ(sender.try_send({rdp::RdpInputEvent::Synchronize{2}}), rdp::SendResult::Full);
    { auto dropped = std::move(receiver); }
    EXPECT_EQ(sender.try_send({rdp::RdpInputEvent::Synchronize{3}}), rdp::SendResult::Disconnected);
}

TEST(SessionRecord, TheClipboardChannelIsForgottenOnlyByItsOwnHandle) {
    SessionRecord session(30, {});
    auto *current = reinterpret_cast<CliprdrClientContext *>(0x2000);
    auto *stale = reinterpret_cast<CliprdrClientContext *>(0x3000);
    // A handle that is not the current one must not clear the current one, or the late end of a
    // replaced channel would cut off its successor.
    session.clipboard().set_current(current);
    EXPECT_FALSE(session.clipboard().clear_current_if(stale));
    EXPECT_EQ(session.clipboard().current_channel(), current);
    EXPECT_TRUE(session.clipboard().clear_current_if(current));
    EXPECT_EQ(session.clipboard().current_channel(), nullptr);
}

TEST(ActiveTab, TheSlotFollowsTheFrontSessionAndItsConnection) {
    auto *instance = reinterpret_cast<freerdp *>(0x4000);
    auto front = std::make_shared<SessionRecord>(50, rdp::RequestedView{});
    auto other = std::make_shared<SessionRecord>(52, rdp::RequestedView{});
    // The instance is stored before the session counts as connected; active_instance() gives it
    // out only once both hold.
    front->set_instance(instance);
    rdp::activate_tab(50, front);
    EXPECT_EQ(common::active_tab_id(), 50);
    EXPECT_EQ(rdp::active_session(), front);
    EXPECT_TRUE(common::is_active(front.get()));
    EXPECT_FALSE(common::is_active(other.get()));
    EXPECT_EQ(rdp::active_instance(), nullptr) << "a session still connecting has no instance to show";
    front->set_connected(true);
    EXPECT_EQ(rdp::active_instance(), instance);

    rdp::activate_tab(51, nullptr);
    EXPECT_EQ(common::active_tab_id(), 51);
    EXPECT_EQ(rdp::active_instance(), nullptr) << "a tab without a session activates none";
    EXPECT_FALSE(common::is_active(front.get()));

    // The session is still connected, so coming back to the front shows its instance again without
    // another set_connected() call.
    rdp::activate_tab(50, front);
    other->set_connected(false);
    EXPECT_EQ(rdp::active_instance(), instance) << "another session's end leaves the slot alone";
    front->set_connected(false);
    EXPECT_EQ(rdp::active_instance(), nullptr);

    common::deactivate_input();
    EXPECT_EQ(common::active_tab_id(), -1);
    EXPECT_EQ(rdp::active_session(), nullptr);
    EXPECT_FALSE(common::is_active(front.get()));
    // With the slot empty there is no active session to compare with, and a null pointer must not
    // count as a match for that.
    EXPECT_FALSE(common::is_active(nullptr));
}

}  // namespace
