#include "app/sessions/physical_keys.h"

#include <freerdp/locale/keyboard.h>
#include <freerdp/scancode.h>
#include <linux/input-event-codes.h>
#include <winpr/input.h>

#include <array>
#include <mutex>

namespace app::sessions {
namespace {

// X numbers its keys as evdev does, plus 8; Escape is evdev's 1.
constexpr uint32_t EVDEV_OFFSET = 8;
constexpr uint32_t X11_ESCAPE = 9;
constexpr size_t X11_KEYCODES = 256;

// freerdp_keyboard_init refills FreeRDP's one keycode table of the process: one call at a time.
std::mutex &init_mutex() {
    static std::mutex MUTEX;
    return MUTEX;
}

// The evdev codes whose key WinPR's mapping leaves out or takes for another than FreeRDP's mapping
// of the X server's keycodes does (checked against FreeRDP 3.10 on an X server with XKB's evdev
// keycodes), by that mapping: a key sends the same scancode with or without X.
struct EvdevKey {
    uint32_t code;
    uint32_t scancode;
};
constexpr EvdevKey AS_FREERDP_MAPS_X[] = {
    {KEY_KATAKANA, RDP_SCANCODE_KANA_HANGUL},
    {KEY_HIRAGANA, RDP_SCANCODE_HIRAGANA},
    {KEY_HENKAN, RDP_SCANCODE_CONVERT_JP},
    {KEY_KATAKANAHIRAGANA, RDP_SCANCODE_HIRAGANA},
    {KEY_MUHENKAN, RDP_SCANCODE_NONCONVERT_JP},
    {KEY_SCALE, RDP_SCANCODE_LAUNCH_MEDIA_SELECT},
    {KEY_HANGEUL, RDP_SCANCODE_HANGUL},
    {KEY_HANJA, RDP_SCANCODE_HANJA},
    {KEY_YEN, RDP_SCANCODE_BACKSLASH_JP},
    {KEY_COMPOSE, RDP_SCANCODE_APPS},  // the Menu key of PC keyboards
    {KEY_STOP, RDP_SCANCODE_BROWSER_STOP},
    {KEY_MENU, RDP_SCANCODE_UNKNOWN},
    {KEY_SLEEP, RDP_SCANCODE_SLEEP},
    {KEY_PROG1, RDP_SCANCODE_LAUNCH_APP1},
    {KEY_PROG2, RDP_SCANCODE_LAUNCH_APP2},
    {KEY_WWW, RDP_SCANCODE_BROWSER_HOME},
    {KEY_F24, RDP_SCANCODE_F24},
    {KEY_PLAYCD, RDP_SCANCODE_MEDIA_PLAY_PAUSE},
    {KEY_PAUSECD, RDP_SCANCODE_MEDIA_PLAY_PAUSE},
    {KEY_PLAY, RDP_SCANCODE_MEDIA_PLAY_PAUSE},
    {KEY_FASTFORWARD, RDP_SCANCODE_MEDIA_NEXT_TRACK},
    {KEY_EMAIL, RDP_SCANCODE_LAUNCH_MAIL},
    {KEY_MEDIA, RDP_SCANCODE_LAUNCH_MEDIA_SELECT},
    // XKB's keycodes of the modifiers it makes up (Level 3, Alt, Meta, Super, Hyper), which no
    // keyboard sends
    {92 - EVDEV_OFFSET, RDP_SCANCODE_RMENU},
    {204 - EVDEV_OFFSET, RDP_SCANCODE_LMENU},
    {205 - EVDEV_OFFSET, RDP_SCANCODE_LMENU},
    {206 - EVDEV_OFFSET, RDP_SCANCODE_LWIN},
    {207 - EVDEV_OFFSET, RDP_SCANCODE_LWIN},
};

// FreeRDP fills its keycode table from the names the X server gives its keycodes; with no X
// server to ask it has none that fits them. The table is copied once, so that a later
// freerdp_keyboard_init (for the layout of a connect) never changes it under a key event.
struct KeycodeTable {
    bool by_x_server = false;
    std::array<uint32_t, X11_KEYCODES> scancodes{};
};
const KeycodeTable &keycode_table() {
    static const KeycodeTable TABLE = [] {
        KeycodeTable table;
        std::lock_guard lock(init_mutex());
        freerdp_keyboard_init(0);
        table.by_x_server =
            freerdp_keyboard_get_rdp_scancode_from_x11_keycode(X11_ESCAPE) == RDP_SCANCODE_ESCAPE;
        if (table.by_x_server)
            for (uint32_t keycode = 0; keycode < X11_KEYCODES; ++keycode)
                table.scancodes[keycode] = freerdp_keyboard_get_rdp_scancode_from_x11_keycode(keycode);
        return table;
    }();
    return TABLE;
}

}  // namespace

uint32_t scancode_of_evdev_code(uint32_t code) {
    for (const EvdevKey &key : AS_FREERDP_MAPS_X)
        if (key.code == code) return key.scancode;
    return GetVirtualScanCodeFromVirtualKeyCode(GetVirtualKeyCodeFromKeycode(code, WINPR_KEYCODE_TYPE_EVDEV),
                                                WINPR_KBD_TYPE_IBM_ENHANCED);
}

uint32_t freerdp_layout() {
    std::lock_guard lock(init_mutex());
    return freerdp_keyboard_init(0);
}

std::optional<uint32_t> physical_key(uint32_t x_keycode) {
    if (x_keycode == 0) return std::nullopt;
    const KeycodeTable &table = keycode_table();
    uint32_t scancode = RDP_SCANCODE_UNKNOWN;
    if (table.by_x_server)
        scancode = x_keycode < X11_KEYCODES ? table.scancodes[x_keycode] : RDP_SCANCODE_UNKNOWN;
    else if (x_keycode >= EVDEV_OFFSET)  // Wayland's keycodes are evdev's plus 8 too
        scancode = scancode_of_evdev_code(x_keycode - EVDEV_OFFSET);
    if (RDP_SCANCODE_CODE(scancode) == 0) return std::nullopt;
    return scancode;
}

uint32_t xt_key_code(uint32_t scancode) {
    return RDP_SCANCODE_EXTENDED(scancode) ? 0x80u | RDP_SCANCODE_CODE(scancode)
                                           : RDP_SCANCODE_CODE(scancode);
}

}  // namespace app::sessions
