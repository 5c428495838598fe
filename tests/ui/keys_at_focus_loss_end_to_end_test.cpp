// Keys a remote session holds when the window or its view loses the keyboard, on a real X server
// with a window manager: the keys are pressed, and the window left, through X as a person does it
// (xdotool), and the served display's own key state (XQueryKeymap) and an xev window there show
// what the session still holds, for RDP (FreeRDP's shadow server) and VNC (Xvnc) alike.
#include <QGuiApplication>

#include <cstdio>

#include "managed_display.h"
#include "peers/x_keys.h"
#include "peers/xev_keys.h"
#include "peers/xvnc.h"
#include "vnc_end_to_end.h"

namespace {

using namespace std::chrono_literals;

// The key presses xev printed on a served display, each with the modifier state before it
// ("a/0", "a/8" with Alt held).
class ServedKeys {
public:
    explicit ServedKeys(const std::string &display) : display_(display), xev_(display) {}
    bool mapped() const { return xev_.mapped(); }
    std::vector<std::string> presses() const {
        std::vector<std::string> out;
        char state[16];
        for (const auto &press : xev_.presses()) {
            std::snprintf(state, sizeof state, "%x", press.state);
            out.push_back(press.keysym + "/" + state);
        }
        return out;
    }
    std::vector<std::string> held() const { return peers::keys_down(display_); }

private:
    std::string display_;
    peers::XevKeys xev_;
};

std::string joined(const std::vector<std::string> &items) {
    std::string out;
    for (const auto &item : items) out += item + " ";
    return out;
}

class KeysAtFocusLoss : public ManagedDisplay, public VncEndToEnd {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "these tests need a real X server";
        VncEndToEnd::SetUp();
        wire_sessions(store_);
        // Another window to switch to, beside the program's.
        other_ = std::make_unique<peers::Process>(
            std::vector<std::string>{"xev", "-name", "other", "-geometry", "200x150+1060+600"},
            std::map<std::string, std::string>{{"DISPLAY", display}});
        ASSERT_TRUE(pump_until([&] { return window_named("other") != 0; })) << "no other window";
        // Side by side: the program's window at the left, the other one beside it.
        ui.quick()->resize(1000, 700);
        xdotool({"windowmove", std::to_string(window_named("Quintaris")), "0", "0"});
    }
    // The X server outlives the test: no key stays down on it for the next one.
    void TearDown() override {
        peers::run({"env", "DISPLAY=" + display, "xdotool", "keyup", "alt", "shift", "ctrl"});
        VncEndToEnd::TearDown();
    }

    // Runs xdotool on the tests' X server and waits until the window manager has handled what it
    // did (a window switch, a click on another window); its output.
    std::string xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), {"env", "DISPLAY=" + display, "xdotool"});
        std::string output;
        EXPECT_EQ(peers::run(args, &output), 0) << joined(args) << ": " << output;
        EXPECT_TRUE(manager.caught_up()) << "openbox did not answer";
        ui.settle(50);
        return output;
    }
    unsigned long window_named(const std::string &name) {
        std::string output;
        peers::run({"env", "DISPLAY=" + display, "xdotool", "search", "--name", "^" + name + "$"}, &output);
        return std::strtoul(output.c_str(), nullptr, 10);
    }
    bool program_active() { return ui.quick()->isActive(); }
    // The window is active and the view holds its keyboard.
    bool typing_into(QQuickItem *view) { return program_active() && ui.find("fs", view)->hasActiveFocus(); }
    // A click at an item's centre, through X.
    void click(QQuickItem *item) {
        const QPoint at =
            ui.quick()->mapToGlobal(item->mapToScene(QPointF(item->width(), item->height()) / 2)).toPoint();
        xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"});
    }
    // Alt+Tab in one go, as a quick press gives it: Alt down, Tab, Alt up.
    static constexpr const char *ALT_TAB[] = {"keydown", "alt", "key", "Tab", "keyup", "alt"};
    // Alt+Tab at a person's pace: Alt is let go once the window manager has taken the Tab (it
    // grabs the keyboard for its switcher then, and misses a release that came before).
    void alt_tab() {
        xdotool({"keydown", "alt", "key", "Tab"});
        xdotool({"keyup", "alt"});
    }
    void click_other_window() {
        xdotool({"mousemove", "--window", std::to_string(window_named("other")), "60", "60", "click", "1"});
    }

    // A key pressed in the view, through X, is held on the served display.
    void hold_in(QQuickItem *view, const ServedKeys &served, const std::string &key = "alt",
                 const std::string &keysym = "Alt_L") {
        click(view);
        ASSERT_TRUE(pump_until([&] { return typing_into(view); }));
        xdotool({"keydown", key});
        ASSERT_TRUE(pump_until([&] { return served.held() == std::vector<std::string>{keysym}; }))
            << "held there: " << joined(served.held());
    }
    void expect_nothing_held(const ServedKeys &served) {
        EXPECT_TRUE(pump_until([&] { return served.held().empty(); }))
            << "still held there: " << joined(served.held());
    }
    // Back in the view, once it holds the keyboard again, a letter arrives there on its own, with
    // no modifier.
    void type_plain_a(QQuickItem *view, const ServedKeys &served) {
        ASSERT_TRUE(pump_until([&] { return typing_into(view); }))
            << "the view did not get the keyboard back";
        const std::size_t before = served.presses().size();
        xdotool({"key", "a"});
        ASSERT_TRUE(pump_until([&] { return served.presses().size() > before; }));
        EXPECT_EQ(served.presses().back(), "a/0") << "pressed there: " << joined(served.presses());
        EXPECT_TRUE(served.held().empty()) << "held there: " << joined(served.held());
    }

    // Every way the view loses the keyboard with a key held in it lets go of the key on the served
    // display, and nothing is held once the keyboard is back. `view` finds the session view;
    // `tab_row` names the tab's row in the strip.
    void leaving_lets_go(const std::function<QQuickItem *()> &view, const QString &tab_row,
                         const ServedKeys &served) {
        SCOPED_TRACE("Alt+Tab away and back");
        // Alt+Tab to the other window, and Alt+Tab back.
        hold_in(view(), served);
        xdotool({"key", "Tab"});
        xdotool({"keyup", "alt"});
        ASSERT_TRUE(pump_until([&] { return !program_active(); })) << "Alt+Tab did not leave";
        expect_nothing_held(served);
        alt_tab();
        ASSERT_TRUE(pump_until([&] { return program_active(); })) << "Alt+Tab did not come back";
        type_plain_a(view(), served);

        SCOPED_TRACE("away and back within a blink");
        // Away and back within a blink, as a quick Alt+Tab twice does: the window is never
        // deactivated, but the keyboard went to the window manager, with Alt's release.
        hold_in(view(), served);
        std::vector<std::string> blink = {"key", "Tab", "keyup", "alt", "sleep", "0.1"};
        blink.insert(blink.end(), std::begin(ALT_TAB), std::end(ALT_TAB));
        xdotool(blink);
        ASSERT_TRUE(pump_until([&] { return program_active(); }));
        expect_nothing_held(served);
        type_plain_a(view(), served);

        SCOPED_TRACE("a click away and back");
        // A click on the other window; back with a click, with Shift pressed over there and let
        // go in the view.
        hold_in(view(), served);
        click_other_window();
        xdotool({"keyup", "alt"});
        ASSERT_TRUE(pump_until([&] { return !program_active(); })) << "the click did not leave";
        expect_nothing_held(served);
        xdotool({"keydown", "shift"});
        click(view());
        ASSERT_TRUE(pump_until([&] { return program_active(); })) << "the click did not come back";
        xdotool({"keyup", "shift"});
        type_plain_a(view(), served);

        SCOPED_TRACE("a tab switch");
        // A click on the inspector's tab and back on the session's, with Control held (the window
        // manager takes a click with Alt held for itself).
        hold_in(view(), served, "ctrl", "Control_L");
        click(ui.find("insp-tab"));
        expect_nothing_held(served);
        xdotool({"keyup", "ctrl"});
        click(ui.find(tab_row));
        // The view is back and laid out, so that the click lands on it.
        ASSERT_TRUE(pump_until([&] {
            QQuickItem *shown = view();
            return shown && shown->isVisible() && shown->width() > 0 && shown->height() > 0;
        }));
        click(view());
        type_plain_a(view(), served);
    }

    std::unique_ptr<peers::Process> other_;
};

TEST_F(KeysAtFocusLoss, AnRdpTabLetsGoOfAltWhenTheWindowIsLeft) {
    const peers::RdpShadow server;
    const ServedKeys served(server.display());
    ASSERT_TRUE(pump_until([&] { return served.mapped(); }));
    const int tab = open_tab(server);
    ASSERT_GT(tab, 0);
    ASSERT_TRUE(connect_through_prompt(tab));
    xdotool({"windowactivate", "--sync", std::to_string(window_named("Quintaris"))});
    leaving_lets_go([&] { return loaded("view_RdpSessionView"); }, "conn-tab", served);
}

// Every way the user ends an RDP tab with a key held in it (its close mark, the toolbar's
// Disconnect, the program's end) lets go of the key on the served display before the session
// leaves: the shadow server keeps a key it never saw released, and repeats it there.
TEST_F(KeysAtFocusLoss, AnRdpTabEndedWithAKeyHeldLetsGoOfIt) {
    const peers::RdpShadow server;
    const ServedKeys served(server.display());
    ASSERT_TRUE(pump_until([&] { return served.mapped(); }));
    const std::pair<const char *, std::function<void()>> endings[] = {
        {"the tab's close mark", [&] { click(ui.find("close-ta")); }},
        {"the toolbar's Disconnect",
         [&] {
             ui.window.set_toolbar_pinned(true);
             ui.settle(300);
             click(ui.find("btn-disc", loaded("view_RdpSessionView")));
         }},
        {"the program's end", [&] { state_.stop_and_join(); }},
    };
    for (const auto &[ending, end] : endings) {
        SCOPED_TRACE(ending);
        const int tab = open_tab(server);
        ASSERT_GT(tab, 0);
        ASSERT_TRUE(pump_until([&] { return connected(tab) || prompt_ready(); }));
        if (prompt()) ASSERT_TRUE(connect_through_prompt(tab));
        xdotool({"windowactivate", "--sync", std::to_string(window_named("Quintaris"))});
        hold_in(loaded("view_RdpSessionView"), served, "a", "a");
        end();
        EXPECT_TRUE(pump_until([&] { return !state_.find(app::sessions::rdp::TabId(tab)); }))
            << "the session never ended";
        xdotool({"keyup", "a"});
        EXPECT_TRUE(served.held().empty()) << "still held there: " << joined(served.held());
    }
}

TEST_F(KeysAtFocusLoss, AVncTabLetsGoOfAltWhenTheWindowIsLeft) {
    peers::XvncOptions options;
    options.geometry = "800x600";
    peers::Xvnc server(options);
    ASSERT_TRUE(server.failure().empty()) << server.failure();
    const ServedKeys served(server.display());
    ASSERT_TRUE(pump_until([&] { return served.mapped(); }));
    new_connection(QStringLiteral("Lab screen"), server.port(), {}, QStringLiteral("Standard"));
    ASSERT_GE(connect_until_shown(), 0);
    xdotool({"windowactivate", "--sync", std::to_string(window_named("Quintaris"))});
    leaving_lets_go([&] { return view(); }, "vnc-tab", served);
}

}  // namespace
