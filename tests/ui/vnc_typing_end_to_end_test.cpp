// Typing into a VNC tab as fast typists do, through a real X server's keyboard (XTest), against
// TigerVNC's Xvnc and its x0vncserver, which shares an existing X display: Shift let go before the
// key it shifted, keys rolled over, a key held while Shift goes. What arrives is read from an xterm
// on the served display, and the served display's own key state (XQueryKeymap) shows that no key
// is left down there. Runs on the X11 platform only (tests/ui/CMakeLists.txt).
#include <QGuiApplication>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "peers/x_keys.h"
#include "served_desktop.h"
#include "vnc_end_to_end.h"

namespace {

using namespace std::chrono_literals;

// An xterm on the served display with the keyboard focus, whose terminal hands each character
// typed to a file as it comes, and shows it.
class TypedText {
public:
    explicit TypedText(const ServedDesktop &desktop)
        : ready_(dir_.path() / "ready"), typed_(dir_.path() / "typed") {
        xterm_ = std::make_unique<peers::Process>(
            std::vector<std::string>{
                "xterm", "-geometry", "80x24+0+0", "-e", "sh", "-c",
                "stty -icanon -echo && : > '" + ready_.string() + "' && exec tee '" + typed_.string() + "'"},
            std::map<std::string, std::string>{{"DISPLAY", desktop.display()}});
    }
    bool ready() const { return std::filesystem::exists(ready_); }
    std::string text() const {
        std::ifstream in(typed_);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    peers::TempDir dir_;
    std::filesystem::path ready_, typed_;
    std::unique_ptr<peers::Process> xterm_;
};

// The key of a US keyboard that types `c`, by xdotool's name, and whether it takes Shift.
struct UsKey {
    std::string name;
    bool shift;
};
UsKey us_key(char c) {
    static const std::string PLAIN = "`1234567890-=[]\\;',./";
    static const std::string SHIFTED = "~!@#$%^&*()_+{}|:\"<>?";
    static const char *const NAMES[] = {"grave",     "1",         "2",          "3",           "4",
                                        "5",         "6",         "7",          "8",           "9",
                                        "0",         "minus",     "equal",      "bracketleft", "bracketright",
                                        "backslash", "semicolon", "apostrophe", "comma",       "period",
                                        "slash"};
    if (c == ' ') return {"space", false};
    if (std::isalpha(static_cast<unsigned char>(c)))
        return {std::string(1, char(std::tolower(static_cast<unsigned char>(c)))),
                std::isupper(static_cast<unsigned char>(c)) != 0};
    if (const auto at = PLAIN.find(c); at != std::string::npos) return {NAMES[at], false};
    return {NAMES[SHIFTED.find(c)], true};
}

// xdotool's steps that type `text` as a fast typist does: Shift let go before the key it
// shifted and, when `rolled_over`, each key pressed before the one before it is let go (so that
// Shift also goes down while an unshifted key is still held).
std::vector<std::string> typed_fast(const std::string &text, bool rolled_over) {
    std::vector<std::string> steps;
    std::optional<std::string> down;
    const auto let_go = [&] {
        if (down) steps.insert(steps.end(), {"keyup", *down});
        down.reset();
    };
    for (const char c : text) {
        const UsKey key = us_key(c);
        if (!rolled_over || down == key.name) let_go();
        if (key.shift) steps.insert(steps.end(), {"keydown", "shift"});
        steps.insert(steps.end(), {"keydown", key.name});
        let_go();
        if (key.shift) steps.insert(steps.end(), {"keyup", "shift"});
        down = key.name;
    }
    let_go();
    return steps;
}

std::string joined(const std::vector<std::string> &items) {
    std::string out;
    for (const auto &item : items) out += item + " ";
    return out;
}

class VncTypingOnX : public VncEndToEnd, public testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        VncEndToEnd::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X server's keyboard";
        served_ = std::make_unique<ServedDesktop>(GetParam());
        ASSERT_TRUE(served_->failure().empty()) << served_->failure();
        // Keys come as xdotool sends them: a step delayed on a busy machine repeats nothing, here
        // or there. A key left down on the served display stays down in its key state.
        ASSERT_EQ(peers::run({"xset", "r", "off"}), 0);
        ASSERT_EQ(served_->run_client({"xset", "r", "off"}), 0);
        reader_ = std::make_unique<TypedText>(*served_);
        ASSERT_TRUE(pump_until([&] { return reader_->ready(); }, 20s)) << "xterm did not come up";
        ASSERT_EQ(
            served_->run_client({"xdotool", "search", "--sync", "--class", "XTerm", "windowfocus", "--sync"}),
            0);

        new_connection(QStringLiteral("Typed at"), served_->port(), {}, QStringLiteral("Standard"));
        tab_ = connect_until_shown();
        ASSERT_GE(tab_, 0);
        ASSERT_TRUE(keys_into(view()));
    }
    void TearDown() override {
        keyboard({"keyup", "shift", "minus", "Return"});
        peers::run({"xset", "r", "on"});
        if (tab_ >= 0) ui.window.invoke_close_vnc_tab(tab_);
        VncEndToEnd::TearDown();
    }
    static int keyboard(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return peers::run(args);
    }
    // Sends `strokes` (xdotool's steps) and then Return to the window; what reached the served
    // xterm up to that Return.
    std::string typed(std::vector<std::string> strokes) {
        const size_t before = reader_->text().size();
        strokes.insert(strokes.end(), {"key", "Return"});
        EXPECT_EQ(keyboard(strokes), 0) << joined(strokes);
        std::string text;
        EXPECT_TRUE(pump_until([&] {
            text = reader_->text().substr(before);
            return text.find('\n') != std::string::npos;
        })) << "the Return never came; came: "
            << text;
        return text.substr(0, text.find('\n'));
    }
    void expect_nothing_held() {
        std::vector<std::string> held;
        EXPECT_TRUE(pump_until([&] { return (held = peers::keys_down(served_->display())).empty(); }))
            << "still held there: " << joined(held);
    }

    std::unique_ptr<ServedDesktop> served_;
    std::unique_ptr<TypedText> reader_;
    int tab_ = -1;
};

TEST_P(VncTypingOnX, KeysLetGoAfterShiftArriveExactlyAndNoneStaysDown) {
    const struct {
        const char *what;
        std::vector<std::string> strokes;
        std::string arrives;
    } cases[] = {
        {"Shift let go before the key", typed_fast("foo_", false), "foo_"},
        {"Shift let go first, keys alternating", typed_fast("_-_-_- += += +=", false), "_-_-_- += += +="},
        {"an address", typed_fast("bob@host.example", false), "bob@host.example"},
        {"a punctuation line, rolled over", typed_fast("~!@#$%^&*()_+{}|:\"<>? `1234567890-=[]\\;',./", true),
         "~!@#$%^&*()_+{}|:\"<>? `1234567890-=[]\\;',./"},
        {"words rolled over", typed_fast("Fast_Typist-Rolls += Keys", true), "Fast_Typist-Rolls += Keys"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(typed(c.strokes), c.arrives) << c.what;
        expect_nothing_held();
    }
    ui.screenshot("vnc-typed-fast.png");
}

// Held with Shift, the key repeats by X's auto-repeat here, and goes on repeating as it was pressed
// once Shift is let go (X's repeats then say "-"), and is let go as that. On the served keyboard
// `_` has a key of its own (a free key code), so that a "-" sent meanwhile would show.
TEST_P(VncTypingOnX, AKeyHeldWhileShiftIsLetGoRepeatsAsItWasPressed) {
    ASSERT_EQ(served_->run_client({"xmodmap", "-e", "keycode 20 = minus", "-e", "keycode 97 = underscore"}),
              0);
    ASSERT_EQ(peers::run({"xset", "r", "on", "r", "rate", "250", "20"}), 0);
    ASSERT_EQ(keyboard({"keydown", "shift", "keydown", "minus", "sleep", "0.8", "keyup", "shift", "sleep",
                        "0.8", "keyup", "minus"}),
              0);
    ASSERT_EQ(peers::run({"xset", "r", "off"}), 0);
    const std::string arrived = typed({});
    EXPECT_FALSE(arrived.empty());
    EXPECT_EQ(arrived, std::string(arrived.size(), '_'));
    expect_nothing_held();
}

INSTANTIATE_TEST_SUITE_P(Servers, VncTypingOnX, testing::Values("Xvnc", "x0vncserver"),
                         [](const auto &info) { return info.param; });

}  // namespace
