/*
 * Turns key presses, pastes and wheel turns into the byte sequences that programs in a terminal
 * read as input. encode_key tries the named keys first, then Ctrl combinations, then plain text,
 * so a code that is both a named key and a control character, such as TAB, is settled by the first
 * step. Sequences for the cursor, editing and later function keys are built by csi_final and
 * csi_tilde. No state is kept here: the caller passes the cursor-key and paste modes with each
 * call.
 */
#include "terminal/keys.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/utf8.h"

namespace terminal {
namespace {

// The xterm modifier number is 1 plus a sum of bits, so Ctrl+Shift gives 1 + 1 + 4 = 6. A result
// of 1 means that none of the three is held, which the callers use to pick the short form. Meta is
// not counted.
unsigned modifier_param(KeyModifiers mods) {
    return 1 + (mods.shift ? 1 : 0) + (mods.alt ? 2 : 0) + (mods.ctrl ? 4 : 0);
}

std::optional<std::string> named_key(char32_t key, KeyModifiers mods, bool app_cursor) {
    using namespace key_codes;
    // The numbers skip 16 and 22, so they cannot be computed from the key code and need a table.
    constexpr std::array<unsigned, 8> F5_TO_F12{15, 17, 18, 19, 20, 21, 23, 24};
    switch (key) {
        case UP:
            return csi_final('A', mods, app_cursor);
        case DOWN:
            return csi_final('B', mods, app_cursor);
        case RIGHT:
            return csi_final('C', mods, app_cursor);
        case LEFT:
            return csi_final('D', mods, app_cursor);
        case HOME:
            return csi_final('H', mods, app_cursor);
        case END:
            return csi_final('F', mods, app_cursor);
        case INSERT:
            return csi_tilde(2, mods);
        case DELETE:
            return csi_tilde(3, mods);
        case PAGE_UP:
            return csi_tilde(5, mods);
        case PAGE_DOWN:
            return csi_tilde(6, mods);
        case BACKSPACE:
            return std::string("\x7f");
        case TAB:
            return std::string(mods.shift ? "\x1b[Z" : "\t");
        case BACK_TAB:
            return std::string("\x1b[Z");
        case LINE_FEED:
        case RETURN:
            return std::string("\r");
        case ESCAPE:
            return std::string("\x1b");
        default:
            break;
    }
    // F1 to F4 end in P, Q, R and S, so F3 is 'P' + 2 = 'R'. Without modifiers they use ESC O
    // whatever the cursor-key mode is.
    if (key >= F1 && key < F1 + 4) {
        const char final_byte = static_cast<char>('P' + (key - F1));
        const unsigned m = modifier_param(mods);
        if (m == 1) return std::string("\x1bO") + final_byte;
        return "\x1b[1;" + std::to_string(m) + final_byte;
    }
    // F5 is F1 + 4 and takes index 0; F12 is F1 + 11 and takes index 7, the last entry.
    if (key >= F1 + 4 && key < F1 + 12) return csi_tilde(F5_TO_F12[key - F1 - 4], mods);
    return std::nullopt;
}

std::optional<char> control_byte(char32_t ch) {
    // The low five bits are the same for both cases: 'c' (0x63) and 'C' (0x43) both give 0x03.
    if ((ch >= U'a' && ch <= U'z') || (ch >= U'A' && ch <= U'Z')) return static_cast<char>(ch & 0x1F);
    switch (ch) {
        case U' ':
        case U'@':
        case U'2':
            // NUL is a real result here, distinct from the nullopt that means there is no control
            // byte.
            return '\x00';
        case U'3':
        case U'[':
            return '\x1b';
        case U'4':
        case U'\\':
            return '\x1c';
        case U'5':
        case U']':
            return '\x1d';
        case U'6':
        case U'^':
            return '\x1e';
        case U'7':
        case U'_':
        case U'/':
            return '\x1f';
        case U'8':
        case U'?':
            return '\x7f';
        default:
            return std::nullopt;
    }
}

bool is_control(char32_t ch) { return ch < 0x20 || (ch >= 0x7F && ch <= 0x9F); }

}  // namespace

std::string csi_final(char final_byte, KeyModifiers mods, bool app_cursor) {
    const unsigned m = modifier_param(mods);
    // Application cursor mode changes only the unmodified form: Up is ESC O A with it and ESC [ A
    // without it, while Shift+Up is ESC [ 1 ; 2 A in both.
    if (m == 1) return std::string("\x1b") + (app_cursor ? 'O' : '[') + final_byte;
    return "\x1b[1;" + std::to_string(m) + final_byte;
}

std::string csi_tilde(unsigned number, KeyModifiers mods) {
    const unsigned m = modifier_param(mods);
    if (m == 1) return "\x1b[" + std::to_string(number) + "~";
    return "\x1b[" + std::to_string(number) + ";" + std::to_string(m) + "~";
}

std::optional<std::string> encode_key(std::u32string_view text, KeyModifiers mods, bool app_cursor) {
    if (text.empty()) return std::nullopt;
    if (text.size() == 1) {
        const char32_t key = text[0];
        if (auto bytes = named_key(key, mods, app_cursor)) {
            // Alt alone puts ESC before a key that sends a plain byte, so Alt+Backspace is ESC
            // 0x7F. Sequences that start with ESC are left alone: Alt+Up already carries its
            // modifier as ESC [ 1 ; 3 A.
            if (mods.alt && !mods.ctrl && !mods.shift && bytes->find(';') == std::string::npos &&
                bytes->front() != '\x1b') {
                bytes->insert(bytes->begin(), '\x1b');
            }
            return bytes;
        }
        // Modifier and lock keys pressed alone send nothing, nor do the codes from 0xF710, just
        // past F12. This must come after named_key, because Insert, Home, End and the page keys
        // lie in that second range.
        if ((key >= 0x10 && key <= 0x18) || (key >= 0xF710 && key <= 0xF8FF)) return std::nullopt;
        // A Ctrl combination without a control byte falls through and is sent as text, so Ctrl+1
        // sends "1".
        if (mods.ctrl && !mods.meta) {
            if (const auto byte = control_byte(key)) {
                std::string out = mods.alt ? "\x1b" : "";
                // push_back keeps the NUL of Ctrl+Space, which appending a C string would lose.
                out.push_back(*byte);
                return out;
            }
        }
    }
    if (mods.meta) return std::nullopt;
    // named_key has already taken a lone ESC, so the exception matters for longer text that begins
    // with one.
    if (text[0] != 0x1B && is_control(text[0])) return std::nullopt;
    std::string out = mods.alt ? "\x1b" : "";
    out += common::utf8::encode(text);
    return out;
}

std::optional<Shortcut> shortcut_of(std::optional<KeyLevels> key, char32_t typed) {
    // Once the key's characters are known, the typed one is ignored, even if it would match the
    // table below.
    if (key) {
        const auto makes = [&](char32_t ch) { return key->plain == ch || key->shifted == ch; };
        if (makes(U'c') || makes(U'C')) return Shortcut::Copy;
        if (makes(U'v') || makes(U'V')) return Shortcut::Paste;
        if (makes(U'+')) return Shortcut::ZoomIn;
        if (makes(U'0')) return Shortcut::ZoomReset;
        if (key->shifted == U'-') return Shortcut::ZoomOut;
        return std::nullopt;
    }
    constexpr std::pair<char32_t, Shortcut> BY_CHARACTER[] = {
        {U'c', Shortcut::Copy},      {U'C', Shortcut::Copy},      {U'v', Shortcut::Paste},
        {U'V', Shortcut::Paste},     {U'+', Shortcut::ZoomIn},    {U'=', Shortcut::ZoomIn},
        {U')', Shortcut::ZoomReset}, {U'0', Shortcut::ZoomReset}, {U'-', Shortcut::ZoomOut},
    };
    for (const auto &[character, shortcut] : BY_CHARACTER)
        if (typed == character) return shortcut;
    return std::nullopt;
}

std::string encode_paste(std::u32string_view text, bool bracketed_paste) {
    std::string out = bracketed_paste ? "\x1b[200~" : "";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t ch = text[i];
        // A line end (LF, CR LF, or a lone CR) is sent as one CR.
        const bool line_end = ch == U'\n' || (ch == U'\r' && (i + 1 == text.size() || text[i + 1] != U'\n'));
        if (line_end) {
            out.push_back('\r');
        } else if (ch == U'\t' || !is_control(ch)) {
            // The CR of a CR LF pair is not a line end above and is dropped here as a control
            // character, so only the LF sends a CR. ESC is dropped too, so the pasted text cannot
            // form the closing marker itself.
            common::utf8::append(out, ch);
        }
    }
    if (bracketed_paste) out += "\x1b[201~";
    return out;
}

std::string encode_wheel(bool up, unsigned col, unsigned row, bool sgr) {
    const unsigned button = up ? 64 : 65;
    if (sgr)
        return "\x1b[<" + std::to_string(button) + ";" + std::to_string(col + 1) + ";" +
               std::to_string(row + 1) + "M";
    // Each value is one byte, offset by 32: column 0 becomes 1 + 32 = 33, and the cap gives 223 +
    // 32 = 255, the most a byte holds.
    const auto coordinate = [](unsigned cell) { return char(std::min(cell + 1, 223u) + 32); };
    return std::string("\x1b[M") + char(button + 32) + coordinate(col) + coordinate(row);
}

std::string encode_wheel_as_arrows(bool up, unsigned count, bool app_cursor) {
    const auto arrow = encode_key(std::u32string(1, up ? key_codes::UP : key_codes::DOWN), {}, app_cursor);
    if (!arrow) return {};
    std::string out;
    for (unsigned i = 0; i < std::min(count, MAX_WHEEL_ARROWS); ++i) out += *arrow;
    return out;
}

}  // namespace terminal
