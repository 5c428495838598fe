#include "app/sessions/rdp/input.h"

#include "common/active_tab.h"
#include "peers/log_capture.h"
#include "rdp/session_record.h"

#include <freerdp/input.h>
#include <freerdp/scancode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app::sessions::rdp {
namespace {

using ::rdp::RdpInputEvent;

std::string describe(const RdpInputEvent &event) {
    char text[64];
    std::visit(
        [&](const auto &e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, RdpInputEvent::Mouse>)
                std::snprintf(text, sizeof text, "M%04x@%u,%u", e.flags, e.x, e.y);
            else if constexpr (std::is_same_v<T, RdpInputEvent::Keyboard>)
                // as the keyboard event's flags and code
                std::snprintf(text, sizeof text, "K%04x/%02x",
                              (e.down ? 0 : KBD_FLAGS_RELEASE) |
                                  (RDP_SCANCODE_EXTENDED(e.scancode) ? KBD_FLAGS_EXTENDED : 0),
                              RDP_SCANCODE_CODE(e.scancode));
            else if constexpr (std::is_same_v<T, RdpInputEvent::Unicode>)
                std::snprintf(text, sizeof text, "U%04x/%04x", e.flags, e.code);
            else if constexpr (std::is_same_v<T, RdpInputEvent::Synchronize>)
                std::snprintf(text, sizeof text, "S%x", e.flags);
            else if constexpr (std::is_same_v<T, RdpInputEvent::Resize>)
                std::snprintf(text, sizeof text, "R%ux%u", e.width, e.height);
            else if constexpr (std::is_same_v<T, RdpInputEvent::ReleaseHeld>)
                std::snprintf(text, sizeof text, "H");
            else
                std::snprintf(text, sizeof text, "?");
        },
        event.value);
    return text;
}

using Events = std::vector<std::string>;

// One RDP tab's session record with its real input queue, in front unless told otherwise.
class InputTab : public ::testing::Test {
protected:
    static constexpr uint32_t TAB = 4242;

    void open(size_t capacity = ::rdp::INPUT_QUEUE_CAPACITY, uint32_t resolution_scale = 100) {
        session_ = std::make_shared<::rdp::SessionRecord>(
            TAB, ::rdp::RequestedView{1920, 1080, 1, resolution_scale}, ::rdp::FrameSink{},
            ::rdp::PointerSink{}, ::rdp::MissingAudioSink{}, capacity);
        receiver_.emplace(session_->take_input());
        ::rdp::activate_tab(TAB, session_);
    }
    void SetUp() override { open(); }
    void TearDown() override { common::deactivate_input(); }
    Events take() {
        Events out;
        while (auto event = receiver_->try_recv()) out.push_back(describe(*event));
        return out;
    }
    void fill_queue() {
        while (session_->input().try_send({RdpInputEvent::Synchronize{9}}) == ::rdp::SendResult::Queued) {
        }
    }

    RdpInputController input{[] { return 1.25; }};
    std::shared_ptr<::rdp::SessionRecord> session_;
    std::optional<::rdp::InputReceiver> receiver_;
};

QString key(char16_t c) { return QString(QChar(c)); }

TEST_F(InputTab, KeysScancodesUnicodeAndCapsLock) {
    struct Step {
        QString text;
        bool pressed;
        Events expected;
    };
    const Step steps[] = {
        {"A", true, {"S4", "K0000/1e"}},    // upper case without Shift: Caps Lock on
        {"A", false, {"K8000/1e"}},         // releases never synchronise
        {key(0x0010), true, {"K0000/2a"}},  // Left Shift
        {"B", true, {"S0", "K0000/30"}},    // Shift held: Caps Lock off
        {key(0x0010), false, {"K8000/2a"}},
        {key(0x0013), true, {"K0100/38"}},  // AltGr
        {key(0x0013), false, {"K8100/38"}},
        {key(0x0017), true, {"K0100/5b"}},  // Meta
        {key(0xF700), true, {"K0100/48"}},  // Up
        {key(0xF70E), true, {"K0000/57"}},  // F11
        {QStringLiteral("é"), true, {"U0000/00e9"}},
        {QStringLiteral("é"), false, {"U8000/00e9"}},
        {QStringLiteral("ab"), true, {"U0000/0061"}},
        {QString::fromUcs4(U"😀", 1), true, {"U0000/d83d", "U0000/de00"}},
        {QString(), true, {}},
    };
    for (const auto &step : steps) {
        input.key_event(step.text, step.pressed);
        EXPECT_EQ(take(), step.expected) << step.text.toStdString() << " " << step.pressed;
    }
}

// A key whose event names it on the keyboard (its X keycode, here of a German layout) goes as that
// key's own scancode, for the server's layout to make the character of, whatever text the
// event brought; its release goes with the same scancode whatever the text is by then.
TEST_F(InputTab, AKeyOfTheKeyboardGoesAsItsOwnScancodeDownAndUp) {
    struct Step {
        const char *what;
        QString text;
        bool pressed;
        int x_keycode;
        Events expected;
    };
    const Step steps[] = {
        {"z, on the key of a US y", "z", true, 29, {"K0000/15"}},
        {"z let go", "z", false, 29, {"K8000/15"}},
        {"ü, not as Unicode", QStringLiteral("ü"), true, 34, {"K0000/1a"}},
        {"ü let go", QStringLiteral("ü"), false, 34, {"K8000/1a"}},
        {"Ctrl+3, whose text is Escape", key(0x001B), true, 12, {"K0000/04"}},
        {"Ctrl+3 let go as 3", "3", false, 12, {"K8000/04"}},
        {"Ctrl+8, whose text is Delete", key(0x007F), true, 17, {"K0000/09"}},
        {"Ctrl+8 let go", key(0x007F), false, 17, {"K8000/09"}},
        {"AltGr", key(0x0013), true, 108, {"K0100/38"}},
        {"Alt after Shift, which X calls Meta", key(0x0017), true, 64, {"K0000/38"}},
        {"a dead key", QString(), true, 49, {"K0000/29"}},
        {"keypad +", "+", true, 86, {"K0000/4e"}},
        {"Num Lock", QString(), true, 77, {"K0000/45"}},
        {"no key named: the text's key", "a", true, 0, {"K0000/1e"}},
    };
    for (const auto &step : steps) {
        input.key_event(step.text, step.pressed, uint32_t(step.x_keycode));
        EXPECT_EQ(take(), step.expected) << step.what;
    }
}

// A Synchronize sets every lock of the server: the Num Lock of this keyboard goes with each, and
// a press tells the server the Num Lock when it changed here, or was not told since the start
// or the last focus loss. Where the event tells no lock state, nothing of Num Lock is told.
TEST_F(InputTab, TheServersNumLockFollowsThisKeyboards) {
    constexpr int NUM = 0x02, CAPS = 0x04, KP_1 = 87, A = 38;
    struct Step {
        const char *what;
        QString text;
        int x_keycode, locks;
        Events expected;
    };
    const Step steps[] = {
        {"the first press", "1", KP_1, NUM, {"S2", "K0000/4f"}},
        {"Num Lock as told", "1", KP_1, NUM, {"K0000/4f"}},
        {"Caps Lock of a letter", "A", A, NUM | CAPS, {"S6", "K0000/1e"}},
        {"Num Lock let go here", "a", A, CAPS, {"S0", "K0000/1e"}},
        {"no lock state told", "1", KP_1, -1, {"K0000/4f"}},
    };
    for (const auto &step : steps) {
        input.key_event(step.text, true, uint32_t(step.x_keycode), step.locks);
        EXPECT_EQ(take(), step.expected) << step.what;
    }
    input.focus_lost();
    take();
    input.key_event("1", true, KP_1, NUM | CAPS);
    EXPECT_EQ(take(), (Events{"S6", "K0000/4f"})) << "after a focus loss, with Caps Lock as it is here";
}

// A focus loss has the session the keys and buttons went to let go of what they hold there, after
// them, and the locks are told anew with the next press.
TEST_F(InputTab, FocusLossHasTheSessionLetGoAndTellsTheLocksAnew) {
    input.key_event(key(0x0011), true);
    input.mouse_event(500, 250, 1000, 500, 1, true, false);
    take();
    input.focus_lost();
    EXPECT_EQ(take(), Events{"H"});
    input.focus_lost();
    EXPECT_EQ(take(), Events{}) << "nothing went to the session since";
    input.key_event(QStringLiteral("a"), true);
    EXPECT_EQ(take(), (Events{"S0", "K0000/1e"}));
}

// A character let go as its other case (Shift came between) is held on the server as it went
// down: the session lets go of it too.
TEST_F(InputTab, ACharacterLetGoAsItsOtherCaseStillHasTheSessionLetGo) {
    input.key_event(QStringLiteral("é"), true);
    input.key_event(QStringLiteral("É"), false);
    EXPECT_EQ(take(), (Events{"U0000/00e9", "U8000/00c9"}));
    input.focus_lost();
    EXPECT_EQ(take(), Events{"H"});
}

// With the queue full, the release still reaches the session: past the queue, after what it holds.
TEST_F(InputTab, AFullQueueStillHasTheSessionLetGo) {
    open(4);
    input.key_event(key(0x0011), true);
    fill_queue();
    input.focus_lost();
    EXPECT_EQ(take(), (Events{"K0000/1d", "S9", "S9", "S9"}));
    EXPECT_TRUE(session_->take_due_release());
    EXPECT_FALSE(session_->take_due_release());
}

TEST_F(InputTab, PointerButtonsAndMoves) {
    input.mouse_event(500, 250, 1000, 500, 1, true, false);
    input.mouse_event(500, 250, 1000, 500, 1, false, false);
    input.mouse_event(500, 250, 1000, 500, 2, true, false);
    input.mouse_event(500, 250, 1000, 500, 3, true, false);
    input.mouse_event(0, 250, 1000, 500, 0, false, false);
    input.mouse_event(1000, 500, 1000, 500, 0, false, true);
    input.mouse_event(1000, 500, 0, 500, 0, false, true);
    EXPECT_EQ(take(),
              (Events{"M0800@960,540", "M9000@960,540", "M0800@960,540", "M1000@960,540", "M0800@960,540",
                      "Ma000@960,540", "M0800@960,540", "Mc000@960,540", "M0800@0,540", "M0800@1919,1079"}));
}

TEST_F(InputTab, WheelCarriesRemaindersVerticalBeforeHorizontal) {
    input.scroll_event(500, 250, 1000, 500, 0, 30);
    EXPECT_EQ(take(), Events{});
    input.scroll_event(500, 250, 1000, 500, 0, 30);
    EXPECT_EQ(take(), Events{"M0278@960,540"});
    input.scroll_event(500, 250, 1000, 500, -150, 120);
    EXPECT_EQ(take(), (Events{"M02f0@960,540", "M0510@960,540"}));
    input.scroll_event(500, 250, 1000, 500, 30, 0);  // horizontal remainder -30 + 30
    EXPECT_EQ(take(), Events{});
}

TEST_F(InputTab, CtrlAltDelIsAllOrNothing) {
    input.send_cad();
    EXPECT_EQ(take(), (Events{"K0000/1d", "K0000/38", "K0100/53", "K8100/53", "K8000/38", "K8000/1d"}));
    TearDown();
    open(8);
    for (int i = 0; i < 3; ++i) session_->input().try_send({RdpInputEvent::Synchronize{9}});
    input.send_cad();
    EXPECT_EQ(take(), (Events{"S9", "S9", "S9"}));
}

TEST_F(InputTab, ResizeRequestsPhysicalClampedSides) {
    open(::rdp::INPUT_QUEUE_CAPACITY, 70);
    const peers::LogCapture log;
    input.resize(1280, 720);
    EXPECT_EQ(take(), (Events{"R1120x630"}));
    EXPECT_TRUE(
        log.contains("info rdp_resize: view 1280x720 logical, scale 1.25, resolution_scale 0.70 -> 1120x630 "
                     "physical (tab 4242)"));
    open();
    input.resize(1280, 720);
    input.resize(0, 720);
    EXPECT_EQ(take(), (Events{"R1600x900"}));
}

TEST_F(InputTab, NothingReachesAnInactiveOrEndedTab) {
    common::deactivate_input();
    input.key_event("a", true);
    input.mouse_event(1, 1, 10, 10, 1, true, false);
    input.scroll_event(1, 1, 10, 10, 0, 120);
    input.send_cad();
    input.resize(800, 600);
    EXPECT_EQ(take(), Events{});
    ::rdp::activate_tab(TAB, session_);
    input.key_event(key(0x0011), true);
    take();
    receiver_.reset();  // the session ended: nothing is due there
    input.focus_lost();
    open();
    input.focus_lost();
    EXPECT_EQ(take(), Events{});
}

}  // namespace
}  // namespace app::sessions::rdp
