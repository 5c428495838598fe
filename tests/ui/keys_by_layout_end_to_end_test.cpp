// The keys of a user's own keyboard reaching a remote desktop as they make their characters there,
// with the same layout on this computer's display and on the served one (German or US): the keys
// are pressed on this display's keyboard by their key codes (XTest, through xdotool), into an RDP
// tab on FreeRDP's shadow server and into VNC tabs on Xvnc and x0vncserver, and an xev window on
// the served display tells what its programs see pressed; the served display's own key state
// (XQueryKeymap) shows that no key is left down there. Runs on the X11 platform only
// (tests/ui/CMakeLists.txt).
#include <QGuiApplication>

#include <sstream>

#include "peers/x_keys.h"
#include "peers/xev_keys.h"
#include "peers/xrdp.h"
#include "served_desktop.h"
#include "vnc_end_to_end.h"

namespace {

using namespace std::chrono_literals;

std::string joined(const std::vector<std::string> &items) {
    std::string out;
    for (const auto &item : items) out += item + " ";
    return out;
}

std::vector<std::string> words(const std::string &text) {
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), {}};
}

// One stroke of keys: xdotool's steps, with the keys by their X key codes (evdev), and the keysyms
// the served display's programs then see pressed, in order.
struct Stroke {
    const char *what;
    const char *keys;
    const char *arrives;
    bool rdp_only = false;
};

// Key codes: 50 left Shift, 37 left Control, 64 left Alt, 108 right Alt (AltGr on a German
// layout), 77 Num Lock, 86 keypad +, 63 keypad *, 82 keypad -, 87 keypad 1.
const Stroke GERMAN[] = {
    {"z and y", "key 29 key 52", "z y"},
    {"ß and -", "key 20 key 61", "ssharp minus"},
    {"( and ) with Shift", "keydown 50 key 17 key 18 keyup 50", "Shift_L parenleft parenright"},
    {"Shift let go before the key", "keydown 50 keydown 17 keyup 50 keyup 17", "Shift_L parenleft"},
    {"# and '", "key 51 keydown 50 key 51 keyup 50", "numbersign Shift_L apostrophe"},
    {"< and ; and :", "key 94 keydown 50 key 59 key 60 keyup 50", "less Shift_L semicolon colon"},
    {"umlauts", "key 34 key 47 key 48", "udiaeresis odiaeresis adiaeresis"},
    {"§", "keydown 50 key 12 keyup 50", "Shift_L section"},
    {"AltGr characters", "keydown 108 key 24 key 26 key 16 key 17 key 18 key 19 keyup 108",
     "ISO_Level3_Shift at EuroSign braceleft bracketleft bracketright braceright"},
    {"AltGr let go before the key", "keydown 108 keydown 24 keyup 108 keyup 24", "ISO_Level3_Shift at"},
    // xev's own input method composes them (its made-up press of the composed character follows).
    {"dead keys for the server to compose", "key 49 key 26 key 21 key 38",
     "dead_circumflex e ecircumflex dead_acute a aacute"},
    {"Ctrl with digits", "keydown 37 key 11 key 12 key 17 keyup 37", "Control_L 2 3 8"},
    {"Shift then Alt", "keydown 50 keydown 64 keyup 64 keyup 50", "Shift_L Meta_L"},
    {"the keypad", "key 86 key 63 key 82", "KP_Add KP_Multiply KP_Subtract"},
    // RDP only: x0vncserver puts a Num Lock of its own before a keypad digit whenever the digit's
    // keysym disagrees with the lock state it last noted, which lags behind the lock key.
    {"Num Lock and a keypad digit", "key 77 key 87 key 77", "Num_Lock KP_1 Num_Lock", true},
};

const Stroke US[] = {
    {"letters and @", "key 52 key 29 keydown 50 key 11 keyup 50", "z y Shift_L at"},
    {"Shift let go before the key", "keydown 50 keydown 59 keyup 50 keyup 59", "Shift_L less"},
    {"Ctrl with punctuation and digits", "keydown 37 key 34 key 12 key 17 key 61 key 49 keyup 37",
     "Control_L bracketleft 3 8 slash grave"},
    {"Shift then Alt", "keydown 50 keydown 64 keyup 64 keyup 50", "Shift_L Meta_L"},
    {"Shift+Tab", "keydown 50 key 23 keyup 50", "Shift_L ISO_Left_Tab"},
    {"the keypad", "key 86 key 63", "KP_Add KP_Multiply"},
};

class KeysByLayoutOnX : public VncEndToEnd,
                        public testing::WithParamInterface<std::tuple<std::string, std::string>> {
protected:
    void SetUp() override {
        VncEndToEnd::SetUp();
        wire_sessions(store_);
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X server's keyboard";
        const auto &[kind, layout] = GetParam();
        served_ = std::make_unique<ServedDesktop>(kind);
        ASSERT_TRUE(served_->failure().empty()) << served_->failure();
        // Keys come as xdotool sends them: a step delayed on a busy machine repeats nothing, here
        // or there.
        ASSERT_EQ(peers::run({"xset", "r", "off"}), 0);
        ASSERT_EQ(served_->run_client({"xset", "r", "off"}), 0);
        ASSERT_EQ(peers::run({"setxkbmap", layout}), 0);
        ASSERT_EQ(served_->run_client({"setxkbmap", layout}), 0);
        xev_ = std::make_unique<peers::XevKeys>(served_->display());
        ASSERT_TRUE(pump_until([&] { return xev_->mapped(); }, 20s)) << "xev did not come up";

        if (served_->shadow()) {
            tab_ = open_tab(*served_->shadow());
            ASSERT_TRUE(connect_through_prompt(tab_));
        } else {
            new_connection(QStringLiteral("Typed at"), served_->port(), {}, QStringLiteral("Standard"));
            tab_ = connect_until_shown();
            ASSERT_GE(tab_, 0);
        }
        QQuickItem *view = loaded(served_->shadow() ? "view_RdpSessionView" : "view_VncSessionView");
        ASSERT_TRUE(view);
        ASSERT_TRUE(keys_into(view));
    }
    // The X server outlives the test: no key stays down on it, and it has its own layout again.
    void TearDown() override {
        peers::run({"xdotool", "keyup", "50", "37", "64", "108"});
        peers::run({"setxkbmap", "us"});
        peers::run({"xset", "r", "on"});
        if (tab_ > 0) {
            if (served_ && served_->shadow())
                ui.window.invoke_close_tab(tab_);
            else
                ui.window.invoke_close_vnc_tab(tab_);
        }
        VncEndToEnd::TearDown();
    }

    // The keysyms the served display saw pressed for the stroke.
    std::vector<std::string> typed(const Stroke &stroke) {
        const size_t before = xev_->presses().size();
        const size_t expected = words(stroke.arrives).size();
        std::vector<std::string> steps = words(stroke.keys);
        steps.insert(steps.begin(), "xdotool");
        EXPECT_EQ(peers::run(steps), 0) << stroke.keys;
        pump_until([&] { return xev_->presses().size() >= before + expected; }, 10s);
        // Anything more the stroke brought comes meanwhile.
        ui.settle(200);
        std::vector<std::string> seen;
        const auto presses = xev_->presses();
        for (size_t i = before; i < presses.size(); ++i) seen.push_back(presses[i].keysym);
        return seen;
    }

    std::unique_ptr<ServedDesktop> served_;
    std::unique_ptr<peers::XevKeys> xev_;
    int tab_ = -1;
};

TEST_P(KeysByLayoutOnX, EachKeyMakesItsCharacterThereAndNoneStaysDown) {
    const bool german = std::get<1>(GetParam()) == "de";
    const auto *begin = german ? std::begin(GERMAN) : std::begin(US);
    const auto *end = german ? std::end(GERMAN) : std::end(US);
    for (const Stroke *stroke = begin; stroke != end; ++stroke) {
        if (stroke->rdp_only && !served_->shadow()) continue;
        EXPECT_EQ(joined(typed(*stroke)), joined(words(stroke->arrives))) << stroke->what;
        std::vector<std::string> held;
        EXPECT_TRUE(pump_until([&] { return (held = peers::keys_down(served_->display())).empty(); }, 5s))
            << stroke->what << ": still held there: " << joined(held);
    }
}

// Tabs typed into, with an xev window on the served display.
class TypedThere : public VncEndToEnd {
protected:
    // The keysyms xev saw pressed, once it has seen `count` of them or 10 s have passed.
    std::vector<std::string> pressed_there(const peers::XevKeys &xev, size_t count) {
        std::vector<std::string> seen;
        pump_until(
            [&] {
                seen.clear();
                for (const auto &press : xev.presses()) seen.push_back(press.keysym);
                return seen.size() >= count;
            },
            10s);
        return seen;
    }
};

// xrdp gives its session the layout the tab announced, which is the one of this computer's display:
// the session's X server is German, and the keys of a German keyboard make their characters there.
class LayoutAgainstXrdp : public TypedThere {};

TEST_F(LayoutAgainstXrdp, AnRdpSessionTakesTheLayoutOfTheProgramsDisplay) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X server's keyboard";
    wire_sessions(store_);
    ASSERT_EQ(peers::run({"xset", "r", "off"}), 0);
    ASSERT_EQ(peers::run({"setxkbmap", "de"}), 0);
    const peers::Xrdp server;
    const int tab =
        open_tab({"xrdp box", server.port(), server.user(), server.password(), "1024x768", "TLS"});
    ASSERT_TRUE(connect_through_prompt(tab));
    ASSERT_TRUE(server.session_display(30s)) << "the xrdp session never started";
    std::vector<std::string> query = server.in_session();
    query.insert(query.end(), {"setxkbmap", "-query"});
    std::string layout;
    EXPECT_EQ(peers::run(query, &layout), 0);
    EXPECT_NE(layout.find("layout:     de\n"), std::string::npos) << layout;

    const peers::XevKeys xev(server.in_session());
    ASSERT_TRUE(pump_until([&] { return xev.mapped(); }, 20s)) << "xev did not come up";
    ASSERT_TRUE(keys_into(loaded("view_RdpSessionView")));
    const std::vector<std::string> expected = words("z y ssharp udiaeresis ISO_Level3_Shift at");
    ASSERT_EQ(peers::run(words("xdotool key 29 key 52 key 20 key 34 keydown 108 key 24 keyup 108")), 0);
    EXPECT_EQ(joined(pressed_there(xev, expected.size())), joined(expected));
    peers::run({"setxkbmap", "us"});
    peers::run({"xset", "r", "on"});
    ui.window.invoke_close_tab(tab);
}

// The layout each of these layouts of this computer's display makes an RDP tab announce, as
// xrdp reads it from the connect. One session serves them all: each tab connects to it anew.
TEST_F(LayoutAgainstXrdp, EachLayoutOfTheDisplayIsAnnouncedAsFreeRdpTakesItOrAsTheProgramKnowsBetter) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X server's keyboard";
    wire_sessions(store_);
    const std::string display = qEnvironmentVariable("DISPLAY").toStdString();
    const struct {
        const char *layouts;
        const char *variants;
        unsigned group;
        uint32_t announced;
    } cases[] = {
        {"us", "", 0, 0x0409},
        {"de", "", 0, 0x0407},
        {"fr", "", 0, 0x040c},
        {"mk", "", 0, 0x042f},
        {"ch", "fr", 0, 0x100c},
        {"ch", "fr_nodeadkeys", 0, 0x100c},
        // the second layout switched to
        {"us,de", "", 1, 0x0407},
        // where FreeRDP announces US
        {"ca", "", 0, 0x1009},
        // where FreeRDP announces British
        {"ie", "", 0, 0x1809},
    };
    const peers::Xrdp server;
    // The layouts xrdp read from the connects so far, in order.
    const auto announced = [&] {
        std::vector<unsigned long> ids;
        const std::string log = server.log_tail(100000);
        const std::string mark = "keylayout:[";
        for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
            ids.push_back(std::stoul(log.substr(at + mark.size(), 10), nullptr, 16));
        return ids;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.layouts) + " " + c.variants + " group " + std::to_string(c.group));
        ASSERT_EQ(peers::run({"setxkbmap", "-layout", c.layouts, "-variant", c.variants}), 0);
        peers::lock_layout(display, c.group);
        const size_t before = announced().size();
        const int tab =
            open_tab({"xrdp box", server.port(), server.user(), server.password(), "1024x768", "TLS"});
        // The first connect asks about the server's certificate.
        ASSERT_TRUE(pump_until([&] { return connected(tab) || prompt_ready() || !tab_row(tab); }));
        if (prompt()) ASSERT_TRUE(connect_through_prompt(tab));
        ASSERT_TRUE(pump_until([&] { return connected(tab); }))
            << ui.window.get_connection_error().toStdString();
        const auto ids = announced();
        ASSERT_EQ(ids.size(), before + 1) << server.log_tail(20);
        EXPECT_EQ(ids.back(), c.announced) << std::hex << ids.back();
        close_and_wait(tab);
    }
    peers::run({"setxkbmap", "us"});
}

// The keys beyond the typewriter's (Menu, the browser and media keys) reach an RDP tab on
// FreeRDP's shadow server as the same keys whether the program runs on X or, with no X display at
// all, on a Wayland compositor (weston, whose seat is a private X server's keyboard).
class RdpKeysByCode : public TypedThere {};

TEST_F(RdpKeysByCode, KeysBeyondTheTypewritersArriveAsTheSameKeysThere) {
    const bool wayland = QGuiApplication::platformName() == QStringLiteral("wayland");
    ASSERT_TRUE(wayland || QGuiApplication::platformName() == QStringLiteral("xcb"));
    ASSERT_EQ(qEnvironmentVariableIsEmpty("DISPLAY"), wayland) << "on Wayland the program sees no X display";
    const std::string seat = qEnvironmentVariable(wayland ? "SEAT_DISPLAY" : "DISPLAY").toStdString();
    wire_sessions(store_);
    const peers::RdpShadow server;
    const peers::XevKeys xev(server.display());
    ASSERT_TRUE(pump_until([&] { return xev.mapped(); }, 20s)) << "xev did not come up";
    const int tab = open_tab(server);
    ASSERT_TRUE(connect_through_prompt(tab));
    QQuickItem *view = loaded("view_RdpSessionView");
    ASSERT_TRUE(view);
    if (wayland) {
        // The compositor gives its one window the keyboard once the seat's pointer is over it.
        ASSERT_EQ(peers::run({"env", "DISPLAY=" + seat, "xdotool", "mousemove", "600", "400"}), 0);
        ASSERT_TRUE(pump_until([&] {
            return ui.quick()->isActive() && ui.find("fs", view)->hasActiveFocus();
        })) << "the session view did not get the keyboard";
    } else {
        ASSERT_TRUE(keys_into(view));
    }
    // Key codes: 38 a, 135 Menu, 158 WWW, 208 Play CD, 209 Pause CD, 215 Play, 216 Fast Forward,
    // 223 E-mail. (The shadow server passes none of the Japanese and Korean keys on; that they
    // send what FreeRDP's mapping of X gives them is tested beside that mapping.)
    const std::vector<std::string> expected =
        words("a Menu XF86HomePage XF86AudioPlay XF86AudioPlay XF86AudioPlay XF86AudioNext XF86Mail");
    ASSERT_EQ(peers::run(words("env DISPLAY=" + seat +
                               " xdotool key 38 key 135 key 158 key 208 key 209 key 215 key 216 key 223")),
              0);
    pressed_there(xev, expected.size());
    // Anything more the keys brought comes meanwhile.
    ui.settle(200);
    EXPECT_EQ(joined(pressed_there(xev, 0)), joined(expected));
    std::vector<std::string> held;
    EXPECT_TRUE(pump_until([&] { return (held = peers::keys_down(server.display())).empty(); }, 5s))
        << "still held there: " << joined(held);
    ui.window.invoke_close_tab(tab);
}

INSTANTIATE_TEST_SUITE_P(Desktops, KeysByLayoutOnX,
                         testing::Combine(testing::Values("shadow", "Xvnc", "x0vncserver"),
                                          testing::Values("de", "us")),
                         [](const auto &info) {
                             return std::get<0>(info.param) + "_" + std::get<1>(info.param);
                         });

}  // namespace
