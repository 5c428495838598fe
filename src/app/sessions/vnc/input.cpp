/*
 * Turns the session view's key, mouse, wheel and size events, and the toolbar's key buttons, into
 * RFB messages for the VNC tab in front. The key, pointer and wheel handlers first ask input_tab()
 * for a tab, so a view-only one is sent nothing; positions are then mapped from view to desktop
 * pixels. What is held down lives in the tab (`held_keys`, `button_mask`, the last pointer
 * position), so that release_input() and toggle_view_only() can let go of it later.
 */
#include "app/sessions/vnc/input.h"

#include <algorithm>
#include <cstdlib>

#include "app/sessions/physical_keys.h"
#include "app/sessions/pointer_math.h"
#include "app/sessions/vnc/keys.h"
#include "app/sessions/vnc/tabs.h"
#include "vnc/messages.h"
#include "window/main_window.h"

namespace app::sessions::vnc {
namespace {

// X11 keysyms of the toolbar's keys.
constexpr uint32_t XK_CONTROL_L = 0xFFE3;
constexpr uint32_t XK_ALT_L = 0xFFE9;
constexpr uint32_t XK_DELETE = 0xFFFF;
constexpr uint32_t XK_SUPER_L = 0xFFEB;

// RFB pointer buttons 4 to 7: wheel up, down, left, right.
constexpr uint8_t WHEEL_UP = 8;
constexpr uint8_t WHEEL_DOWN = 16;
constexpr uint8_t WHEEL_LEFT = 32;
constexpr uint8_t WHEEL_RIGHT = 64;

// Bounds of a view side passed on as a desktop size; the upper one also keeps the cast to uint16_t
// in range.
constexpr float MIN_DESKTOP_SIDE = 16;
constexpr float MAX_DESKTOP_SIDE = 8192;

// The tab in front when it takes input now, with the pointer position mapped onto its desktop.
TabState *input_tab(VncTabs &tabs) {
    TabState *tab = tabs.active();
    return tab && !tab->view_only ? tab : nullptr;
}

std::optional<sessions::DesktopPoint> desktop_point(const TabState &tab, float x, float y, float view_width,
                                                    float view_height) {
    // With a zero side there is no desktop to map onto, and the callers drop the event.
    if (tab.remote_width == 0 || tab.remote_height == 0) return std::nullopt;
    return sessions::map_view_to_desktop(x, y, view_width, view_height, tab.remote_width, tab.remote_height);
}

// The key as the tab's server takes it: by its code too where the server takes that.
std::optional<KeyStroke> key_stroke(const TabState &tab, const QString &text, uint32_t x_keycode,
                                    uint32_t keysym) {
    // A key without a keysym gives no stroke even when its code is known; HeldKeys can still
    // release it by its X keycode.
    const auto sent = keysym_to_send(keysym, text);
    if (!sent) return std::nullopt;
    const auto physical =
        tab.session && tab.session->takes_key_codes() ? sessions::physical_key(x_keycode) : std::nullopt;
    return KeyStroke{*sent, physical ? sessions::xt_key_code(*physical) : 0};
}

void send_keys(TabState &tab, std::initializer_list<std::pair<uint32_t, bool>> keys) {
    for (const auto &[keysym, down] : keys) tab.send(::vnc::encode_key_event(keysym, down));
}

}  // namespace

int accumulate_wheel(float &remainder, float delta) {
    remainder += delta;
    // The cast cuts toward zero, so both directions behave alike: 150 gives 2 clicks and keeps 30,
    // -90 gives -1 and keeps -30.
    const int clicks = int(remainder / WHEEL_STEP);
    remainder -= float(clicks) * WHEEL_STEP;
    return clicks;
}

std::vector<std::vector<uint8_t>> wheel_events(int clicks, bool horizontal, uint8_t held, uint16_t x,
                                               uint16_t y) {
    const uint8_t button =
        horizontal ? (clicks > 0 ? WHEEL_RIGHT : WHEEL_LEFT) : (clicks > 0 ? WHEEL_UP : WHEEL_DOWN);
    std::vector<std::vector<uint8_t>> events;
    // Zero clicks give no events; 20 clicks give 16 pairs, and the other 4 are dropped.
    for (int i = 0; i < std::min(std::abs(clicks), MAX_WHEEL_CLICKS); ++i) {
        // Held buttons stay set through the click: with button bit 1 held, a click up sends 9,
        // then 1.
        events.push_back(::vnc::encode_pointer_event(uint8_t(held | button), x, y));
        events.push_back(::vnc::encode_pointer_event(held, x, y));
    }
    return events;
}

void key_event(VncTabs &tabs, const QString &text, bool pressed, uint32_t x_keycode, uint32_t keysym) {
    TabState *tab = input_tab(tabs);
    if (!tab) return;
    const auto stroke = key_stroke(*tab, text, x_keycode, keysym);
    // HeldKeys decides what goes out, which may differ from `stroke`: a release repeats what the
    // press sent, though modifiers may have changed in between.
    const auto sent =
        pressed ? tab->held_keys.press(stroke, x_keycode) : tab->held_keys.release(stroke, x_keycode);
    if (sent) tab->send(key_message(*sent, pressed));
}

void mouse_event(VncTabs &tabs, float x, float y, float view_width, float view_height, int buttons,
                 bool pressed, bool move_only) {
    TabState *tab = input_tab(tabs);
    if (!tab) return;
    const auto point = desktop_point(*tab, x, y, view_width, view_height);
    if (!point) return;
    // A move leaves the mask alone and is sent with the buttons held, which makes it a drag.
    // Otherwise `buttons` are bits to set or clear: pressing 4 with 1 held gives 5, then releasing
    // 1 leaves 4.
    if (!move_only)
        tab->button_mask =
            pressed ? uint8_t(tab->button_mask | buttons) : uint8_t(tab->button_mask & ~buttons);
    // Kept for take_held_releases(), which lets go of the buttons at this position.
    tab->pointer_x = point->x;
    tab->pointer_y = point->y;
    tab->send(::vnc::encode_pointer_event(tab->button_mask, point->x, point->y));
}

void scroll_event(VncTabs &tabs, float x, float y, float view_width, float view_height, float delta_x,
                  float delta_y) {
    TabState *tab = input_tab(tabs);
    if (!tab) return;
    const auto point = desktop_point(*tab, x, y, view_width, view_height);
    if (!point) return;
    // The remainders belong to the tab, so small steps add up across events: three of 20 make one
    // click.
    const int horizontal = accumulate_wheel(tab->wheel_remainder_x, delta_x);
    const int vertical = accumulate_wheel(tab->wheel_remainder_y, delta_y);
    tab->pointer_x = point->x;
    tab->pointer_y = point->y;
    for (auto &event : wheel_events(vertical, false, tab->button_mask, point->x, point->y))
        tab->send(std::move(event));
    for (auto &event : wheel_events(horizontal, true, tab->button_mask, point->x, point->y))
        tab->send(std::move(event));
}

void area_resized(VncTabs &tabs, float width, float height) {
    const auto side = [](float v) { return uint16_t(std::clamp(v, MIN_DESKTOP_SIDE, MAX_DESKTOP_SIDE)); };
    // Stored even with no VNC tab in front, so that fit_to_view() has a size when a tab connects.
    tabs.set_view_size(side(width), side(height));
    if (TabState *tab = tabs.active()) tabs.fit_to_view(*tab);
}

void send_ctrl_alt_del(VncTabs &tabs) {
    TabState *tab = input_tab(tabs);
    if (!tab) return;
    // Delete goes down and up while both modifiers are held. These keys bypass `held_keys`, so
    // each press needs its release in this list.
    send_keys(*tab, {{XK_CONTROL_L, true},
                     {XK_ALT_L, true},
                     {XK_DELETE, true},
                     {XK_DELETE, false},
                     {XK_ALT_L, false},
                     {XK_CONTROL_L, false}});
}

void send_super(VncTabs &tabs) {
    if (TabState *tab = input_tab(tabs)) send_keys(*tab, {{XK_SUPER_L, true}, {XK_SUPER_L, false}});
}

void toggle_view_only(VncTabs &tabs, MainWindow &window) {
    TabState *tab = tabs.active();
    if (!tab || tab->view_only_forced) return;
    // Going view-only, the held keys and buttons are taken and released with the switch itself:
    // once the flag is set, input_tab() refuses the tab and the user's own releases no longer
    // reach the server.
    if (tab->view_only)
        tab->session->set_view_only(false, {});
    else
        tab->session->set_view_only(true, tab->take_held_releases());
    tab->view_only = !tab->view_only;
    window.set_vnc_view_only(tab->view_only);
}

void release_input(VncTabs &tabs) {
    if (TabState *tab = tabs.active()) tab->release_held_input();
}

}  // namespace app::sessions::vnc
