/*
 * Exercises the process-wide tables that tie a tab or a FreeRDP instance to its desktop size,
 * input queue, clipboard and display-control contexts, and the slot for the active session. The
 * tables outlive a test, so the tests use different ids and remove what they registered. Pointers
 * are made-up addresses that serve only as keys and values to compare; registry code that
 * dereferenced one would crash here.
 */
#include "rdp/registries.h"
#include "rdp/client.h"

#include <gtest/gtest.h>

namespace {

using namespace rdp::ffi;

// Sizes are held to 200 through 8192 in each direction, so 100 x 9000 becomes 200 x 8192. A seed
// counts only while the tab has no size, whereas a paint replaces whatever is there.
TEST(Registries, DesktopSizesAreClampedSeededOnceAndReplacedByPaints) {
    seed_desktop_size(7, 100, 9000);
    EXPECT_EQ(get_desktop_size_or_requested(7), std::pair(200u, 8192u));
    seed_desktop_size(7, 1920, 1080);
    EXPECT_EQ(get_desktop_size_or_requested(7), std::pair(200u, 8192u)) << "a second seed changes nothing";
    // The result is an optional within an optional: the outer one is empty if the size did not
    // change, the inner one if there was no size before.
    auto previous = record_painted_size(7, 1280, 720);
    ASSERT_TRUE(previous && *previous);
    EXPECT_EQ(**previous, std::pair(200u, 8192u));
    EXPECT_FALSE(record_painted_size(7, 1280, 720)) << "a repeated size is not reported";
    EXPECT_EQ(get_desktop_size_or_requested(7), std::pair(1280u, 720u));
    unregister_desktop_size(7);

    EXPECT_EQ(get_desktop_size_or_requested(7), std::pair(1920u, 1080u)) << "no request: the default size";
    // With no seeded or painted size, the requested view answers, clamped in the same way.
    set_requested_view(7, {150, 10000, 1, 100});
    EXPECT_EQ(get_desktop_size_or_requested(7), std::pair(200u, 8192u));
    unregister_desktop_size(7);
    auto first = record_painted_size(8, 1024, 768);
    ASSERT_TRUE(first);
    EXPECT_FALSE(*first) << "the first paint of an unseeded tab has no previous size";
    unregister_desktop_size(8);
}

TEST(Registries, InputChannelsKeepTheLatestSenderOnly) {
    EXPECT_FALSE(get_input_channel(40)) << "nothing registered yet";
    auto [first, first_rx] = rdp::make_input_channel(4);
    auto [second, second_rx] = rdp::make_input_channel(4);
    register_input_channel(40, first);
    register_input_channel(40, second);
    auto found = get_input_channel(40);
    ASSERT_TRUE(found);
    // Compares the queue behind the senders, not the sender objects.
    EXPECT_TRUE(found->same_queue(second));
    ASSERT_EQ(found->try_send({rdp::RdpInputEvent::Keyboard{0, 0x1E}}), rdp::SendResult::Queued);
    EXPECT_FALSE(first_rx.try_recv());
    EXPECT_TRUE(second_rx.try_recv());
    unregister_input_channel(40);
    EXPECT_FALSE(get_input_channel(40));
}

TEST(Registries, QueueReportsFullAndDisconnected) {
    auto [sender, receiver] = rdp::make_input_channel(1);
    EXPECT_EQ(sender.try_send({rdp::RdpInputEvent::Synchronize{1}}), rdp::SendResult::Queued);
    EXPECT_EQ(sender.try_send({rdp::RdpInputEvent::Synchronize{2}}), rdp::SendResult::Full);
    { auto dropped = std::move(receiver); }
    // The first event still fills the queue, yet a receiver that is gone is reported ahead of a
    // full queue.
    EXPECT_EQ(sender.try_send({rdp::RdpInputEvent::Synchronize{3}}), rdp::SendResult::Disconnected);
}

// A late teardown that still holds an old handle must not remove the context that has since taken
// its place.
TEST(Registries, ClipboardContextIsRemovedOnlyByItsOwnHandle) {
    auto *instance = reinterpret_cast<freerdp *>(0x1000);
    auto *current = reinterpret_cast<CliprdrClientContext *>(0x2000);
    auto *stale = reinterpret_cast<CliprdrClientContext *>(0x3000);
    register_cliprdr_context(instance, current);
    EXPECT_FALSE(unregister_cliprdr_context_if_current(instance, stale));
    EXPECT_EQ(get_cliprdr_context_for_instance(instance), current);
    EXPECT_TRUE(unregister_cliprdr_context_if_current(instance, current));
    EXPECT_EQ(get_cliprdr_context_for_instance(instance), nullptr);
}

TEST(Registries, ActivationFollowsTheRegisteredInstance) {
    auto *instance = reinterpret_cast<freerdp *>(0x4000);
    register_instance(50, instance);
    EXPECT_EQ(get_tab_id_for_instance(instance), 50u);
    activate_tab(50);
    EXPECT_EQ(ACTIVE_TAB_ID.load(), 50);
    EXPECT_EQ(ACTIVE_RDP_INSTANCE.load(), instance);
    // Tab 51 has no instance, so the slot is emptied and does not keep tab 50's session.
    activate_tab(51);
    EXPECT_EQ(ACTIVE_RDP_INSTANCE.load(), nullptr) << "a tab without an instance activates none";
    activate_tab(50);
    deactivate_input();
    // -1 means that no tab is active.
    EXPECT_EQ(ACTIVE_TAB_ID.load(), -1);
    EXPECT_EQ(ACTIVE_RDP_INSTANCE.load(), nullptr);
    activate_tab(50);
    deactivate_instance(reinterpret_cast<freerdp *>(0x5000));
    EXPECT_EQ(ACTIVE_RDP_INSTANCE.load(), instance) << "another session's end leaves the slot alone";
    deactivate_instance(instance);
    EXPECT_EQ(ACTIVE_RDP_INSTANCE.load(), nullptr);

    // A session whose connection comes up takes the slot only while its tab is in front.
    activate_tab(50);
    // Leaves tab 50 in front with an empty slot, the state in which a connection that comes up may
    // claim it.
    deactivate_instance(instance);
    activate_tab_if_current(50);
    EXPECT_EQ(ACTIVE_RDP_INSTANCE.load(), instance);
    activate_tab(51);
    // Tab 51 is in front now, so the call for tab 50 must change neither the tab nor the slot.
    activate_tab_if_current(50);
    EXPECT_EQ(ACTIVE_TAB_ID.load(), 51);
    EXPECT_EQ(ACTIVE_RDP_INSTANCE.load(), nullptr);
    unregister_instance(50);
    EXPECT_EQ(get_tab_id_for_instance(instance), std::nullopt);
    // Clears the active tab, which would otherwise carry over into later tests.
    deactivate_input();
}

TEST(Registries, UnregisteringDisplayControlAlsoForgetsTheDesiredSize) {
    auto *disp = reinterpret_cast<DispClientContext *>(0x6000);
    register_disp_context(60, disp);
    set_desired_size(60, 1366, 768);
    // The latest desired size wins, unlike a seeded desktop size, where the first one stays.
    set_desired_size(60, 1600, 900);
    EXPECT_EQ(get_desired_size(60), std::pair(1600u, 900u));
    EXPECT_EQ(get_disp_context(60), disp);
    unregister_disp_context(60);
    EXPECT_EQ(get_disp_context(60), nullptr);
    EXPECT_EQ(get_desired_size(60), std::nullopt);
}

}  // namespace
