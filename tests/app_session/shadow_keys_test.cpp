#include "shadow_tab_fixture.h"

#include <fstream>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace app::sessions::rdp {
namespace {

// One key event as X delivered it: press or release, keysym name, and the modifier state
// before it (0x1 Shift, 0x4 Control, 0x8 Mod1 = Alt).
struct XKey {
    bool press = true;
    std::string keysym;
    unsigned state = 0;
    bool operator==(const XKey &) const = default;
};

void PrintTo(const XKey &key, std::ostream *out) {
    *out << (key.press ? "+" : "-") << key.keysym << "/" << std::hex << key.state;
}

XKey down(std::string keysym, unsigned state = 0) { return {true, std::move(keysym), state}; }
XKey up(std::string keysym, unsigned state = 0) { return {false, std::move(keysym), state}; }

// Key events in the order xev printed them: "KeyPress event, ..." is followed two lines later
// by "state 0x0, keycode 38 (keysym 0x61, a), ...".
std::vector<XKey> key_events_in(const std::string &xev_output) {
    static const std::regex event(
        R"((KeyPress|KeyRelease) event,[^\n]*\n[^\n]*\n\s*state 0x([0-9a-f]+), keycode \d+ \(keysym 0x[0-9a-f]+, ([^)]+)\))");
    std::vector<XKey> keys;
    for (auto it = std::sregex_iterator(xev_output.begin(), xev_output.end(), event);
         it != std::sregex_iterator(); ++it)
        keys.push_back({(*it)[1] == "KeyPress", (*it)[3], unsigned(std::stoul((*it)[2], nullptr, 16))});
    return keys;
}

// A connected RDP tab whose served display runs xev under the remote pointer: with no window
// manager there, the keyboard focus follows the pointer, so xev sees every key the server
// injects.
class KeysReachTheServedDisplay : public RdpTabAgainstShadow {
protected:
    void SetUp() override {
        RdpTabAgainstShadow::SetUp();
        shadow_ = std::make_unique<peers::RdpShadow>();
        xev_ = std::make_unique<peers::Process>(
            std::vector<std::string>{"stdbuf", "-oL", "xev", "-geometry", "400x300+300+200", "-event",
                                     "keyboard", "-event", "structure"},
            std::map<std::string, std::string>{{"DISPLAY", shadow_->display()}}, xev_log());
        ASSERT_TRUE(pump_until([&] { return output().find("MapNotify event") != std::string::npos; }, 10s))
            << "xev did not map its window: " << output();

        connect(*shadow_);
        ASSERT_TRUE(pump_until([&] { return !window_.get_active_rdp_frame().isNull(); }))
            << window_.get_connection_error().toStdString();
        // The view shows the 1024x768 desktop at its own size, so view points are desktop points.
        window_.invoke_rdp_mouse_event(500, 350, 1024, 768, 0, false, true);
        ASSERT_TRUE(pump_until([&] { return shadow_->mouse_location() == std::make_pair(500, 350); }, 10s))
            << "the remote pointer never reached xev's window";
    }

    std::filesystem::path xev_log() const { return home_.path() / "xev.log"; }
    std::string output() const {
        std::ifstream in(xev_log());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Waits until xev has printed `count` key events, or the deadline passes.
    std::vector<XKey> keys_seen(size_t count) {
        pump_until([&] { return key_events_in(output()).size() >= count; }, 10s);
        return key_events_in(output());
    }
    void tap(const QString &text) {
        window_.invoke_rdp_key_event(text, true, 0, -1);
        window_.invoke_rdp_key_event(text, false, 0, -1);
    }

    std::unique_ptr<peers::RdpShadow> shadow_;
    std::unique_ptr<peers::Process> xev_;
};

TEST_F(KeysReachTheServedDisplay, LettersShiftedLettersAndExtendedKeys) {
    const QString shift(QChar(0x10)), right_arrow(QChar(0xF703)), del(QChar(0x7F));
    tap(QStringLiteral("a"));
    window_.invoke_rdp_key_event(shift, true, 0, -1);
    tap(QStringLiteral("Q"));
    window_.invoke_rdp_key_event(shift, false, 0, -1);
    tap(right_arrow);
    tap(del);
    tap(QStringLiteral("7"));

    const std::vector<XKey> want{
        down("a"),     up("a"),     down("Shift_L"), down("Q", 0x1), up("Q", 0x1), up("Shift_L", 0x1),
        down("Right"), up("Right"), down("Delete"),  up("Delete"),   down("7"),    up("7")};
    EXPECT_EQ(keys_seen(want.size()), want) << output();
}

TEST_F(KeysReachTheServedDisplay, CtrlAltDelArrivesAsTheSixKeyEvents) {
    window_.invoke_send_cad();

    // The server passes the sequence on as keys: Delete goes down with Ctrl and Alt held.
    const std::vector<XKey> want{down("Control_L"), down("Alt_L", 0x4), down("Delete", 0xc),
                                 up("Delete", 0xc), up("Alt_L", 0xc),   up("Control_L", 0x4)};
    EXPECT_EQ(keys_seen(want.size()), want) << output();
}

}  // namespace
}  // namespace app::sessions::rdp
