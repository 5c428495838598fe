/*
 * Tables for the bytes sent to the program for key presses, pasted text and wheel movement. The
 * encoders are called as plain functions with the modes passed as arguments, so no terminal is
 * needed. Key results are optional, because a key that sends nothing has to be told apart from one
 * that sends bytes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "terminal/keys.h"

namespace terminal {
namespace {

using namespace key_codes;

struct KeyCase {
    std::u32string text;
    KeyModifiers mods;
    bool app_cursor;
    // nullopt means the key is not encoded at all. Ctrl+Space is different: it sends one NUL byte,
    // which the table builds with std::string(1, '\0') because a plain literal would stop at the
    // NUL.
    std::optional<std::string> bytes;
};

// The initializers are positional, in the order ctrl, alt, shift, meta; reordering the fields of
// KeyModifiers would silently change what these constants mean.
constexpr KeyModifiers NONE{};
constexpr KeyModifiers CTRL{true, false, false, false};
constexpr KeyModifiers ALT{false, true, false, false};
constexpr KeyModifiers SHIFT{false, false, true, false};
constexpr KeyModifiers META{false, false, false, true};
constexpr KeyModifiers CTRL_ALT{true, true, false, false};
constexpr KeyModifiers CTRL_SHIFT{true, false, true, false};
constexpr KeyModifiers CTRL_META{true, false, false, true};

TEST(KeyEncoding, Table) {
    // The modifier number is 1 plus 1 for Shift, 2 for Alt and 4 for Ctrl, so Ctrl+Alt+Left
    // carries 1 + 2 + 4 = 7. Application cursor mode affects only unmodified keys: Shift+Up gives
    // the same bytes with it on or off. Meta is ignored on Up but makes a text key send nothing.
    // For text, Alt puts an ESC in front.
    const KeyCase cases[] = {
        {{UP}, NONE, false, "\x1b[A"},
        {{UP}, NONE, true, "\x1bOA"},
        {{UP}, SHIFT, false, "\x1b[1;2A"},
        {{UP}, SHIFT, true, "\x1b[1;2A"},
        {{LEFT}, CTRL_ALT, false, "\x1b[1;7D"},
        {{UP}, ALT, false, "\x1b[1;3A"},
        {{DOWN}, NONE, false, "\x1b[B"},
        {{RIGHT}, NONE, true, "\x1bOC"},
        {{HOME}, NONE, true, "\x1bOH"},
        {{END}, NONE, false, "\x1b[F"},
        {{F1}, NONE, false, "\x1bOP"},
        {{F1}, NONE, true, "\x1bOP"},
        {{F1 + 3}, NONE, false, "\x1bOS"},
        {{F1}, CTRL, false, "\x1b[1;5P"},
        {{DELETE}, NONE, false, "\x1b[3~"},
        {{DELETE}, SHIFT, false, "\x1b[3;2~"},
        {{INSERT}, NONE, false, "\x1b[2~"},
        {{PAGE_UP}, NONE, false, "\x1b[5~"},
        {{PAGE_DOWN}, CTRL, false, "\x1b[6;5~"},
        {{F1 + 4}, NONE, false, "\x1b[15~"},
        {{F1 + 11}, NONE, false, "\x1b[24~"},
        {{F1 + 12}, NONE, false, std::nullopt},  // F13
        {{BACKSPACE}, NONE, false, "\x7f"},
        {{BACKSPACE}, ALT, false, "\x1b\x7f"},
        {{RETURN}, NONE, false, "\r"},
        {{LINE_FEED}, NONE, false, "\r"},
        {{RETURN}, ALT, false, "\x1b\r"},
        {{TAB}, NONE, false, "\t"},
        {{TAB}, SHIFT, false, "\x1b[Z"},
        {{TAB}, ALT, false, "\x1b\t"},
        {{BACK_TAB}, SHIFT, false, "\x1b[Z"},
        {{ESCAPE}, NONE, false, "\x1b"},
        {{ESCAPE}, ALT, false, "\x1b"},
        {{UP}, META, false, "\x1b[A"},
        {U"c", CTRL, false, "\x03"},
        {U"C", CTRL_SHIFT, false, "\x03"},
        {U"[", CTRL, false, "\x1b"},
        {U" ", CTRL, false, std::string(1, '\0')},
        {U"2", CTRL, false, std::string(1, '\0')},
        {U"/", CTRL, false, "\x1f"},
        {U"_", CTRL_SHIFT, false, "\x1f"},  // Ctrl+_ comes with Shift on most layouts
        {U"?", CTRL, false, "\x7f"},
        {U"1", CTRL, false, "1"},
        {U"c", CTRL_ALT, false, "\x1b\x03"},
        {U"x", ALT, false, "\x1bx"},
        {U"x", NONE, false, "x"},
        {U"é", NONE, false, "\xc3\xa9"},
        {U"x", META, false, std::nullopt},
        {U"c", CTRL_META, false, std::nullopt},
        {{char32_t{0x10}}, SHIFT, false, std::nullopt},  // a lone modifier key
        {{char32_t{0x11}}, CTRL, false, std::nullopt},
        {{char32_t{0xF800}}, NONE, false, std::nullopt},
        {{char32_t{0x01}}, NONE, false, std::nullopt},
        {{char32_t{0x85}}, NONE, false, std::nullopt},
        {U"", NONE, false, std::nullopt},
        {U"ab", NONE, false, "ab"},
        {U"\x1b[", NONE, false, "\x1b["},
        {U"\u4e2d\u6587", ALT, false, "\x1b\xe4\xb8\xad\xe6\x96\x87"},
    };
    for (const KeyCase &c : cases) {
        // The guard on c.text covers the row whose text is empty, where there is no first
        // character to print.
        EXPECT_EQ(encode_key(c.text, c.mods, c.app_cursor), c.bytes)
            << std::hex << static_cast<unsigned>(c.text.empty() ? 0 : c.text[0]) << " ctrl=" << c.mods.ctrl
            << " alt=" << c.mods.alt << " shift=" << c.mods.shift << " meta=" << c.mods.meta;
    }
}

TEST(PasteEncoding, Table) {
    struct Case {
        std::u32string text;
        bool bracketed;
        std::string bytes;
    };
    // CRLF and a lone LF both become one CR, so "a\r\r\nb" keeps two. ESC and the other control
    // characters are removed, except tab; an end marker inside the pasted text therefore loses its
    // ESC and cannot close the bracket early. Empty text still gets both markers in bracketed
    // mode.
    const Case cases[] = {
        {U"one\r\ntwo\n", false, "one\rtwo\r"},
        {U"old\rmac\r", false, "old\rmac\r"},  // lone CRs are line ends too, not dropped
        {U"a\r\r\nb", false, "a\r\rb"},
        {U"a\tb", false, "a\tb"},
        {U"\x1b[201~rm -rf /\n", true, "\x1b[200~[201~rm -rf /\r\x1b[201~"},
        {U"x\b\x7f\u0085\u009by", false, "xy"},
        {U"", true, "\x1b[200~\x1b[201~"},
        {U"", false, ""},
        {U"中", false, "\xe4\xb8\xad"},
    };
    for (const Case &c : cases) EXPECT_EQ(encode_paste(c.text, c.bracketed), c.bytes);
}

TEST(WheelEncoding, ReportsAndArrows) {
    // The old format sends 32 plus the value as one byte: button 64 for up gives 0x60, 65 for down
    // gives 0x61, and column 4, counted from 1, gives 32 + 5 = 0x25. Column 300 does not fit and
    // is held at 0xFF.
    EXPECT_EQ(encode_wheel(true, 0, 0, false), "\x1b[M\x60\x21\x21");
    EXPECT_EQ(encode_wheel(false, 4, 9, false), "\x1b[M\x61\x25\x2a");
    EXPECT_EQ(encode_wheel(true, 300, 0, false), "\x1b[M\x60\xff\x21");
    EXPECT_EQ(encode_wheel(true, 0, 0, true), "\x1b[<64;1;1M");
    // The SGR format writes decimal numbers, so column 299 goes out as 300 without a cap.
    EXPECT_EQ(encode_wheel(false, 299, 41, true), "\x1b[<65;300;42M");
    EXPECT_EQ(encode_wheel_as_arrows(false, 3, false), "\x1b[B\x1b[B\x1b[B");
    EXPECT_EQ(encode_wheel_as_arrows(true, 1, true), "\x1bOA");
    // An arrow takes three bytes, and 80 lines are cut to MAX_WHEEL_ARROWS of them.
    EXPECT_EQ(encode_wheel_as_arrows(true, 80, false).size(), 3u * MAX_WHEEL_ARROWS);
    EXPECT_EQ(encode_wheel_as_arrows(true, 0, false), "");
}

}  // namespace
}  // namespace terminal
