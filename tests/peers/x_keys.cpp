/*
 * Three keyboard helpers for an X display: one reads which keys are down, one switches the layout,
 * one types a chord. Each opens its own connection and closes it before returning, so the calls
 * share no client state. The two that change something call XSync first, so the server has handled
 * their requests by the time they return.
 */
#include "peers/x_keys.h"

#include <stdexcept>

// Last: Xlib defines macros (None, Bool, Status) that clash with other headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace peers {

std::vector<std::string> keys_down(const std::string &display) {
    Display *connection = XOpenDisplay(display.c_str());
    if (!connection) throw std::runtime_error("cannot open the X display " + display);
    char map[32];
    XQueryKeymap(connection, map);
    std::vector<std::string> down;
    for (int code = 8; code < 256; ++code) {
        // The map holds one bit per key code: code 38 is bit 6 of byte 4. X key codes start at 8,
        // so byte 0 is skipped.
        if (!(map[code / 8] & (1 << (code % 8)))) continue;
        // Group 0 and level 0 give the same name whatever layout or Shift is in force.
        const KeySym sym = XkbKeycodeToKeysym(connection, KeyCode(code), 0, 0);
        const char *name = sym ? XKeysymToString(sym) : nullptr;
        down.push_back(name ? name : "keycode " + std::to_string(code));
    }
    XCloseDisplay(connection);
    return down;
}

void lock_layout(const std::string &display, unsigned group) {
    Display *connection = XkbOpenDisplay(display.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!connection) throw std::runtime_error("cannot open the X display " + display);
    XkbLockGroup(connection, XkbUseCoreKbd, group);
    XSync(connection, False);
    XCloseDisplay(connection);
}

void press_together(const std::string &display, const std::vector<unsigned> &key_codes) {
    Display *connection = XOpenDisplay(display.c_str());
    if (!connection) throw std::runtime_error("cannot open the X display " + display);
    for (const unsigned code : key_codes) XTestFakeKeyEvent(connection, code, True, CurrentTime);
    for (auto code = key_codes.rbegin(); code != key_codes.rend(); ++code)
        XTestFakeKeyEvent(connection, *code, False, CurrentTime);
    XSync(connection, False);
    XCloseDisplay(connection);
}

}  // namespace peers
