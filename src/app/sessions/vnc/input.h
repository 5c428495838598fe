#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class MainWindow;

// The session view's keyboard, pointer, wheel and size input, and the toolbar's keys and
// view-only switch, for the VNC tab in front. UI thread only.
namespace app::sessions::vnc {

class VncTabs;

inline constexpr float WHEEL_STEP = 60.0f;
inline constexpr int MAX_WHEEL_CLICKS = 16;

// Whole wheel clicks in `remainder` plus `delta` (positive: up or right), keeping the rest.
int accumulate_wheel(float &remainder, float delta);

// The PointerEvent pairs of `clicks` wheel clicks on one axis at (x, y), each press with
// `held` and the button of the direction, then its release; at most 16 pairs.
std::vector<std::vector<uint8_t>> wheel_events(int clicks, bool horizontal, uint8_t held, uint16_t x,
                                               uint16_t y);

// A key of the view: its text, its X keycode (0: unknown), whose release lets go of what its press
// sent, and `keysym` the keysym the platform gave it (0: none, the text's is sent). Where the server takes
// keys by their code, each goes with its code.
void key_event(VncTabs &tabs, const QString &text, bool pressed, uint32_t x_keycode, uint32_t keysym);
void mouse_event(VncTabs &tabs, float x, float y, float view_width, float view_height, int buttons,
                 bool pressed, bool move_only);
void scroll_event(VncTabs &tabs, float x, float y, float view_width, float view_height, float delta_x,
                  float delta_y);
void area_resized(VncTabs &tabs, float width, float height);
void send_ctrl_alt_del(VncTabs &tabs);
void send_super(VncTabs &tabs);
void toggle_view_only(VncTabs &tabs, MainWindow &window);
// The view lost the keyboard or the pointer: every key and button held is let go.
void release_input(VncTabs &tabs);

}  // namespace app::sessions::vnc
