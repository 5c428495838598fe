/*
 * Looks up the scancode of a one-character key text in a single hash map. The map is filled once
 * from three sources: the control key list, the run F1 to F10, and the printable keys, which go in
 * under both of their characters. No text occurs in two of the sources, so the order of filling
 * does not matter. The answer names a physical key only and says nothing of Shift.
 */
#include "app/sessions/rdp/keys.h"

#include <freerdp/scancode.h>

#include <unordered_map>

namespace app::sessions::rdp {
namespace {

struct Entry {
    char16_t text;
    uint32_t scancode;  // RDP_SCANCODE_*: the code and the extended flag
};

// Texts that are looked up one by one. Line feed and carriage return both mean Return. Space is
// listed here rather than among the printable keys, as it has no separate shifted character.
constexpr Entry CONTROL_KEYS[] = {
    {0x0008, RDP_SCANCODE_BACKSPACE}, {0x0009, RDP_SCANCODE_TAB},    {0x000A, RDP_SCANCODE_RETURN},
    {0x000D, RDP_SCANCODE_RETURN},    {0x0010, RDP_SCANCODE_LSHIFT}, {0x0011, RDP_SCANCODE_LCONTROL},
    {0x0012, RDP_SCANCODE_LMENU},     {0x0013, RDP_SCANCODE_RMENU},  {0x0015, RDP_SCANCODE_RSHIFT},
    {0x0016, RDP_SCANCODE_RCONTROL},  {0x0017, RDP_SCANCODE_LWIN},   {0x0018, RDP_SCANCODE_RWIN},
    {0x001B, RDP_SCANCODE_ESCAPE},    {0x0020, RDP_SCANCODE_SPACE},  {0x007F, RDP_SCANCODE_DELETE},
    {0xF700, RDP_SCANCODE_UP},        {0xF701, RDP_SCANCODE_DOWN},   {0xF702, RDP_SCANCODE_LEFT},
    {0xF703, RDP_SCANCODE_RIGHT},     {0xF70E, RDP_SCANCODE_F11},    {0xF70F, RDP_SCANCODE_F12},
    {0xF727, RDP_SCANCODE_INSERT},    {0xF729, RDP_SCANCODE_HOME},   {0xF72B, RDP_SCANCODE_END},
    {0xF72C, RDP_SCANCODE_PRIOR},     {0xF72D, RDP_SCANCODE_NEXT},   {0xF72F, RDP_SCANCODE_SCROLLLOCK},
    {0xF735, RDP_SCANCODE_APPS},
};

// Unshifted and shifted character of each printable key.
struct PrintableKey {
    // Both characters lead to the same scancode: '1' and '!' each give RDP_SCANCODE_KEY_1. The
    // pairs are those of a US keyboard.
    char16_t plain;
    char16_t shifted;
    uint32_t scancode;
};

constexpr PrintableKey PRINTABLE_KEYS[] = {
    {'1', '!', RDP_SCANCODE_KEY_1},     {'2', '@', RDP_SCANCODE_KEY_2},
    {'3', '#', RDP_SCANCODE_KEY_3},     {'4', '$', RDP_SCANCODE_KEY_4},
    {'5', '%', RDP_SCANCODE_KEY_5},     {'6', '^', RDP_SCANCODE_KEY_6},
    {'7', '&', RDP_SCANCODE_KEY_7},     {'8', '*', RDP_SCANCODE_KEY_8},
    {'9', '(', RDP_SCANCODE_KEY_9},     {'0', ')', RDP_SCANCODE_KEY_0},
    {'-', '_', RDP_SCANCODE_OEM_MINUS}, {'=', '+', RDP_SCANCODE_OEM_PLUS},
    {'q', 'Q', RDP_SCANCODE_KEY_Q},     {'w', 'W', RDP_SCANCODE_KEY_W},
    {'e', 'E', RDP_SCANCODE_KEY_E},     {'r', 'R', RDP_SCANCODE_KEY_R},
    {'t', 'T', RDP_SCANCODE_KEY_T},     {'y', 'Y', RDP_SCANCODE_KEY_Y},
    {'u', 'U', RDP_SCANCODE_KEY_U},     {'i', 'I', RDP_SCANCODE_KEY_I},
    {'o', 'O', RDP_SCANCODE_KEY_O},     {'p', 'P', RDP_SCANCODE_KEY_P},
    {'[', '{', RDP_SCANCODE_OEM_4},     {']', '}', RDP_SCANCODE_OEM_6},
    {'a', 'A', RDP_SCANCODE_KEY_A},     {'s', 'S', RDP_SCANCODE_KEY_S},
    {'d', 'D', RDP_SCANCODE_KEY_D},     {'f', 'F', RDP_SCANCODE_KEY_F},
    {'g', 'G', RDP_SCANCODE_KEY_G},     {'h', 'H', RDP_SCANCODE_KEY_H},
    {'j', 'J', RDP_SCANCODE_KEY_J},     {'k', 'K', RDP_SCANCODE_KEY_K},
    {'l', 'L', RDP_SCANCODE_KEY_L},     {';', ':', RDP_SCANCODE_OEM_1},
    {'\'', '"', RDP_SCANCODE_OEM_7},    {'`', '~', RDP_SCANCODE_OEM_3},
    {'\\', '|', RDP_SCANCODE_OEM_5},    {'z', 'Z', RDP_SCANCODE_KEY_Z},
    {'x', 'X', RDP_SCANCODE_KEY_X},     {'c', 'C', RDP_SCANCODE_KEY_C},
    {'v', 'V', RDP_SCANCODE_KEY_V},     {'b', 'B', RDP_SCANCODE_KEY_B},
    {'n', 'N', RDP_SCANCODE_KEY_N},     {'m', 'M', RDP_SCANCODE_KEY_M},
    {',', '<', RDP_SCANCODE_OEM_COMMA}, {'.', '>', RDP_SCANCODE_OEM_PERIOD},
    {'/', '?', RDP_SCANCODE_OEM_2},
};

// The texts run in step with the scancodes, so F5 is text 0xF708 and scancode RDP_SCANCODE_F1 + 4.
// F11 and F12 stand in CONTROL_KEYS instead, since their scancodes do not follow on from that of
// F10.
constexpr char16_t F1 = 0xF704;
constexpr int F1_TO_F10 = 10;  // RDP_SCANCODE_F1 .. RDP_SCANCODE_F10 are consecutive

const std::unordered_map<char16_t, uint32_t> &table() {
    // A function-local static is built at the first call, and the language lets only one thread
    // build it. Afterwards the map is only read, so lookups need no lock.
    static const std::unordered_map<char16_t, uint32_t> TABLE = [] {
        std::unordered_map<char16_t, uint32_t> keys;
        for (const auto &entry : CONTROL_KEYS) keys[entry.text] = entry.scancode;
        for (int i = 0; i < F1_TO_F10; ++i)
            keys[static_cast<char16_t>(F1 + i)] = RDP_SCANCODE_F1 + uint32_t(i);
        for (const auto &key : PRINTABLE_KEYS) {
            keys[key.plain] = key.scancode;
            keys[key.shifted] = key.scancode;
        }
        return keys;
    }();
    return TABLE;
}

}  // namespace

std::optional<uint32_t> scancode_for(const QString &text) {
    // QString counts UTF-16 units, so an empty text, a longer one and a character outside the
    // basic plane (two units) all give none.
    if (text.size() != 1) return std::nullopt;
    const auto found = table().find(text.front().unicode());
    if (found == table().end()) return std::nullopt;
    return found->second;
}

}  // namespace app::sessions::rdp
