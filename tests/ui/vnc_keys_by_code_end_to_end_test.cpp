// A VNC tab on a wlroots desktop (wayvnc on a headless sway), which looks each keysym up with the
// modifiers of that moment and takes QEMU's extended key event: keys pressed through a real X
// server's keyboard (XTest, through xdotool), Shift let go first, reach a foot terminal there with
// no key left down, also once the tab is closed. A key left down would go on repeating into the
// terminal at the desktop's repeat rate (25 a second after 0.6 s). Runs on the X11 platform only
// (tests/ui/CMakeLists.txt).
#include <QGuiApplication>

#include "peers/wayvnc.h"
#include "vnc_end_to_end.h"

namespace {

using namespace std::chrono_literals;

// Longer than the desktop's repeat delay, with some repeats after it.
constexpr int REPEATS_WOULD_SHOW_MS = 1500;

class VncKeysOnWayvnc : public VncEndToEnd {
protected:
    void SetUp() override {
        VncEndToEnd::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X server's keyboard";
        ASSERT_TRUE(desktop_.failure().empty()) << desktop_.failure();
        ASSERT_TRUE(pump_until([&] { return desktop_.ready(); }, 20s)) << "foot did not come up";
        ASSERT_EQ(peers::run({"xset", "r", "off"}), 0);
        ASSERT_EQ(peers::run({"setxkbmap", "us"}), 0);
        new_connection(QStringLiteral("Wayland desk"), desktop_.port(), {}, QStringLiteral("Standard"));
        tab_ = connect_until_shown();
        ASSERT_GE(tab_, 0);
        ASSERT_TRUE(keys_into(view()));
    }
    void TearDown() override {
        peers::run({"xdotool", "keyup", "50", "38"});
        peers::run({"xset", "r", "on"});
        if (vnc_row(tab_)) ui.window.invoke_close_vnc_tab(tab_);
        VncEndToEnd::TearDown();
    }
    // Presses keys by their X key codes (50 left Shift, 59 comma, 38 a, 56 b) and waits until
    // the terminal shows `text`.
    void type(const std::vector<std::string> &keys, const std::string &text) {
        std::vector<std::string> command = {"xdotool"};
        command.insert(command.end(), keys.begin(), keys.end());
        ASSERT_EQ(peers::run(command), 0);
        ASSERT_TRUE(pump_until([&] { return desktop_.typed() == text; }, 10s))
            << "typed there: " << desktop_.typed();
    }

    peers::WayvncDesktop desktop_;
    int tab_ = -1;
};

TEST_F(VncKeysOnWayvnc, ALessThanLetGoAfterShiftLeavesNoKeyDownAlsoOnceTheTabIsClosed) {
    type({"keydown", "50", "keydown", "59", "keyup", "50", "keyup", "59", "key", "38", "key", "56"}, "<ab");
    ui.settle(REPEATS_WOULD_SHOW_MS);
    EXPECT_EQ(desktop_.typed(), "<ab");

    type({"keydown", "50", "keydown", "59", "keyup", "50", "keyup", "59"}, "<ab<");
    ui.settle(300);
    ui.window.invoke_close_vnc_tab(tab_);
    ui.settle(REPEATS_WOULD_SHOW_MS);
    EXPECT_EQ(desktop_.typed(), "<ab<");
}

// A key still down here as the tab closes is let go there.
TEST_F(VncKeysOnWayvnc, AKeyHeldAsTheTabClosesIsLetGo) {
    type({"keydown", "38"}, "a");
    ui.window.invoke_close_vnc_tab(tab_);
    ui.settle(REPEATS_WOULD_SHOW_MS);
    EXPECT_EQ(desktop_.typed(), "a");
}

}  // namespace
