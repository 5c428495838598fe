#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace terminal {

// Named keys arrive as single characters of the UI toolkit's function-key codes.
namespace key_codes {
inline constexpr char32_t BACKSPACE = 0x0008;
inline constexpr char32_t TAB = 0x0009;
inline constexpr char32_t LINE_FEED = 0x000A;
inline constexpr char32_t RETURN = 0x000D;
inline constexpr char32_t SHIFT = 0x0010;
inline constexpr char32_t CONTROL = 0x0011;
inline constexpr char32_t ALT = 0x0012;
inline constexpr char32_t META = 0x0013;
inline constexpr char32_t CAPS_LOCK = 0x0014;
inline constexpr char32_t NUM_LOCK = 0x0015;
inline constexpr char32_t SCROLL_LOCK = 0x0016;
inline constexpr char32_t BACK_TAB = 0x0019;
inline constexpr char32_t ESCAPE = 0x001B;
inline constexpr char32_t DELETE = 0x007F;
inline constexpr char32_t UP = 0xF700;
inline constexpr char32_t DOWN = 0xF701;
inline constexpr char32_t LEFT = 0xF702;
inline constexpr char32_t RIGHT = 0xF703;
inline constexpr char32_t F1 = 0xF704;  // F1..F12 are F1 + 0..11
inline constexpr char32_t INSERT = 0xF727;
inline constexpr char32_t HOME = 0xF729;
inline constexpr char32_t END = 0xF72B;
inline constexpr char32_t PAGE_UP = 0xF72C;
inline constexpr char32_t PAGE_DOWN = 0xF72D;
}  // namespace key_codes

struct KeyModifiers {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool meta = false;
};

// Bytes for one key press, or nothing when the key sends nothing.
std::optional<std::string> encode_key(std::u32string_view text, KeyModifiers mods, bool app_cursor);

// The characters one key makes without and with Shift in a layout of the keyboard.
struct KeyLevels {
    char32_t plain = 0;
    char32_t shifted = 0;
};

// What Ctrl+Shift with a key does in the terminal view instead of going to the remote side.
enum class Shortcut : std::uint8_t { Copy, Paste, ZoomIn, ZoomOut, ZoomReset };

// The shortcut of Ctrl+Shift and a key, judged by the key pressed whatever Shift makes of it: copy
// for the key that makes "c", paste for the one that makes "v", zoom in for the one that makes "+",
// back to the normal size for the one that makes "0" (either with or without Shift: a French
// keyboard's 0 takes Shift, a German keyboard's + does not), zoom out for a key that still makes
// "-" with Shift (the keypad's minus; the minus beside 0 makes "_" then, and Ctrl+_ is the
// remote's). Nothing for any other key. Where the key's characters are not known, by the character
// typed: "c" or "C", "v" or "V", "+" or "=", ")" or "0", "-".
std::optional<Shortcut> shortcut_of(std::optional<KeyLevels> key, char32_t typed);

// ESC O/[ final, or ESC [ 1 ; m final when modifiers are held.
std::string csi_final(char final_byte, KeyModifiers mods, bool app_cursor);
// ESC [ number ~, or ESC [ number ; m ~ when modifiers are held.
std::string csi_tilde(unsigned number, KeyModifiers mods);

// Pasted text with control characters removed (TAB kept, every line end sent as one CR),
// wrapped in the bracketed-paste markers when that mode is on.
std::string encode_paste(std::u32string_view text, bool bracketed_paste);

// One mouse-wheel report over the 0-based cell (col, row): SGR form, or the six-byte X10 form with
// coordinates beyond 223 reported as 223. A turn of many rows sends at most MAX_WHEEL_REPORTS.
inline constexpr unsigned MAX_WHEEL_REPORTS = 10;
std::string encode_wheel(bool up, unsigned col, unsigned row, bool sgr);

// Up or Down Arrow presses for a wheel turn on an alternate screen without mouse reports, at most
// MAX_WHEEL_ARROWS of them.
inline constexpr unsigned MAX_WHEEL_ARROWS = 50;
std::string encode_wheel_as_arrows(bool up, unsigned count, bool app_cursor);

}  // namespace terminal
