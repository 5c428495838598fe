/*
 * Turns a stream of terminal bytes into changes to the screen, cursor, pen, modes and title. feed
 * handles runs of plain ASCII, whole UTF-8 characters and runs of CSI digits in bulk, and passes
 * other bytes to byte, which picks a handler by parser_.state. Sequences are collected in parser_
 * and acted on only at their final byte or terminator, so input may be split between calls at any
 * point. The handlers then set the Terminal's own fields or call its screen operations, and
 * answers to queries are queued with append_reply.
 */
#include <algorithm>
#include <array>
#include <string>

#include "common/utf8.h"
#include "terminal/emulator.h"

namespace terminal {
namespace {

constexpr std::uint8_t BEL = 0x07;
constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t CAN = 0x18;
constexpr std::uint8_t SUB = 0x1A;
// The same value can occur as a UTF-8 continuation byte, so string_byte checks whether a character
// is in progress before it takes this as a terminator.
constexpr std::uint8_t ST_C1 = 0x9C;

// DEC special graphics for 0x5F..0x7E.
constexpr std::array<char32_t, 32> DEC_GRAPHICS{
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
    0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
    0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

constexpr bool is_control_char(char32_t ch) { return ch < 0x20 || (ch >= 0x7F && ch <= 0x9F); }

// Clamps before narrowing, so an oversized parameter saturates: 300 gives 255, where a bare cast
// would wrap to 44.
std::uint8_t channel(std::uint32_t value) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(value, 255));
}

}  // namespace

void Terminal::feed(std::span<const std::uint8_t> bytes) {
    const std::uint8_t *p = bytes.data();
    const std::uint8_t *const end = p + bytes.size();
    while (p < end) {
        // Bulk printing needs Ground with no half-read character, and an active set that isn't DEC
        // graphics, because put_ascii and put_char don't call map_charset. With graphics on, text
        // takes the slower way through ground.
        if (parser_.state == State::Ground && parser_.utf8_need == 0 &&
            !(shifted_out_ ? g1_graphics_ : g0_graphics_)) {
            const std::uint8_t *q = p;
            while (q < end && *q >= 0x20 && *q < 0x7F) ++q;
            if (q != p) {
                put_ascii(p, static_cast<std::size_t>(q - p));
                p = q;
                continue;
            }
            // A complete, well-formed multi-byte character: decode it in place.
            if (const unsigned n = common::utf8::sequence_length(*p); n >= 2 && end - p >= n) {
                // A lead byte followed by a wrong byte is left to ground, which prints the
                // replacement character and then handles the wrong byte by itself. A character cut
                // off by the end of the buffer also goes there and is gathered in utf8_buffer.
                bool complete = true;
                for (unsigned i = 1; i < n; ++i) complete = complete && (p[i] & 0xC0) == 0x80;
                if (complete) {
                    put_char(common::utf8::decode_one({reinterpret_cast<const char *>(p), n}));
                    p += n;
                    continue;
                }
            }
        }
        if (parser_.state == State::Csi) {
            // Parameter digits dominate CSI sequences; take them without the general dispatch.
            std::uint32_t value = parser_.current_param;
            const std::uint8_t *q = p;
            // Clamping after each digit keeps the value bounded however many digits arrive. It
            // starts from current_param, so 12 split as 1 and 2 across two calls still gives 1 *
            // 10 + 2 = 12.
            while (q < end && *q >= '0' && *q <= '9')
                value = std::min<std::uint32_t>(value * 10 + (*q++ - '0'), MAX_PARAM_VALUE);
            if (q != p) {
                parser_.current_param = value;
                parser_.has_current = true;
                p = q;
                continue;
            }
        }
        byte(*p++);
    }
}

void Terminal::byte(std::uint8_t b) {
    Parser &ps = parser_;
    if (b == CAN || b == SUB) {
        ps.state = State::Ground;
        ps.utf8_need = 0;
        return;
    }
    if (b == ESC) {
        // ESC ends an OSC, being the first byte of the two-byte terminator ESC backslash, so the
        // title is set here. The backslash then passes through escape to esc_dispatch, where it
        // does nothing.
        if (ps.state == State::Osc) {
            osc_dispatch();
        } else if (ps.state != State::IgnoredString) {
            // ESC is the one way out of Ground, so clearing the count here keeps utf8_need at zero
            // in every other state.
            ps.utf8_need = 0;
        }
        ps.state = State::Escape;
        ps.intermediate_count = 0;
        return;
    }
    switch (ps.state) {
        case State::Ground:
            ground(b);
            break;
        case State::Escape:
        case State::EscapeIntermediate:
            escape(b);
            break;
        case State::Csi:
            csi_byte(b);
            break;
        case State::CsiIgnore:
            // The sequence is already rejected, but its remaining bytes must still be swallowed up
            // to the final byte, or they would be printed as text.
            if (b >= 0x40 && b <= 0x7E) ps.state = State::Ground;
            break;
        case State::Osc:
        case State::IgnoredString:
            string_byte(b);
            break;
    }
}

void Terminal::ground(std::uint8_t b) {
    Parser &ps = parser_;
    if (ps.utf8_need > 0) {
        if (b >= 0x80 && b <= 0xBF) {
            utf8_continue(b);
            return;
        }
        // The byte isn't a continuation, so the character is broken: one replacement character
        // stands for what was read, and b is then handled afresh. E2 82 41 gives U+FFFD followed
        // by A.
        ps.utf8_need = 0;
        put_char(common::utf8::REPLACEMENT);
    }
    if (b < 0x20) {
        control(b);
    } else if (b < 0x7F) {
        put_char(map_charset(b));
    } else if (b == 0x7F) {
        return;
    } else if (const unsigned n = common::utf8::sequence_length(b); n >= 2) {
        ps.utf8_buffer[0] = b;
        ps.utf8_have = 1;
        ps.utf8_need = static_cast<std::uint8_t>(n);
    } else {
        put_char(common::utf8::REPLACEMENT);
    }
}

void Terminal::utf8_continue(std::uint8_t b) {
    Parser &ps = parser_;
    ps.utf8_buffer[ps.utf8_have++] = b;
    if (ps.utf8_have < ps.utf8_need) return;
    const char32_t ch =
        common::utf8::decode_one({reinterpret_cast<const char *>(ps.utf8_buffer.data()), ps.utf8_have});
    ps.utf8_need = 0;
    put_char(ch);
}

char32_t Terminal::map_charset(char32_t ch) const {
    const bool graphics = shifted_out_ ? g1_graphics_ : g0_graphics_;
    // The range check keeps the index inside the 32 entries. For q, 0x71 - 0x5F = 18 selects
    // U+2500, a horizontal line.
    if (graphics && ch >= 0x5F && ch <= 0x7E) return DEC_GRAPHICS[ch - 0x5F];
    return ch;
}

void Terminal::control(std::uint8_t b) {
    switch (b) {
        case 0x08:
            if (cursor_col_ > 0) --cursor_col_;
            // pending_wrap_ means the last column was just filled and the next character belongs
            // on a new line. Cursor moves clear it, otherwise that character would wrap away from
            // the new position.
            pending_wrap_ = false;
            break;
        case 0x09:
            tab_forward();
            pending_wrap_ = false;
            break;
        case 0x0A:
        case 0x0B:
        case 0x0C:
            linefeed();
            break;
        case 0x0D:
            cursor_col_ = 0;
            pending_wrap_ = false;
            break;
        case 0x0E:
            shifted_out_ = true;
            break;
        case 0x0F:
            shifted_out_ = false;
            break;
        default:
            break;
    }
}

void Terminal::escape(std::uint8_t b) {
    Parser &ps = parser_;
    if (b >= 0x20 && b <= 0x2F) {
        if (ps.intermediate_count < MAX_INTERMEDIATES) ps.intermediates[ps.intermediate_count++] = b;
        ps.state = State::EscapeIntermediate;
        return;
    }
    switch (b) {
        case 'P':
        case 'X':
        case '^':
        case '_':
            // These open strings whose content isn't used. string_byte still reads them to their
            // terminator, so the content doesn't land on the screen.
            ps.state = State::IgnoredString;
            ps.string_utf8_need = 0;
            return;
        case '[':
            // The fields of the previous CSI are cleared here, because csi_finish leaves them in
            // place for param and the handlers to read.
            ps.param_count = 0;
            ps.colon_mask = 0;
            ps.next_is_sub = false;
            ps.current_param = 0;
            ps.has_current = false;
            ps.private_marker = 0;
            ps.intermediate_count = 0;
            ps.state = State::Csi;
            return;
        case ']':
            ps.osc_buffer.clear();
            ps.string_utf8_need = 0;
            ps.state = State::Osc;
            return;
        default:
            break;
    }
    ps.state = State::Ground;
    // ESC ( 0 arrives here with one stored intermediate and the final byte 0, so g0_graphics_
    // becomes true; ESC ) B makes g1_graphics_ false.
    if (ps.intermediate_count == 0) {
        esc_dispatch(b);
    } else if (ps.intermediate_count == 1 && (b == '0' || b == 'B')) {
        // Designation of G0 or G1: DEC special graphics or ASCII.
        if (ps.intermediates[0] == '(') g0_graphics_ = b == '0';
        if (ps.intermediates[0] == ')') g1_graphics_ = b == '0';
    }
}

void Terminal::esc_dispatch(std::uint8_t final_byte) {
    switch (final_byte) {
        case '7':
            save_cursor();
            break;
        case '8':
            restore_cursor();
            break;
        case 'D':
            linefeed();
            break;
        case 'E':
            cursor_col_ = 0;
            linefeed();
            break;
        case 'H':
            tab_stops_[cursor_col_] = 1;
            break;
        case 'M':
            reverse_index();
            break;
        case 'c':
            full_reset();
            break;
        default:
            break;
    }
}

void Terminal::csi_byte(std::uint8_t b) {
    Parser &ps = parser_;
    if (b >= '0' && b <= '9') {
        ps.current_param = std::min<std::uint32_t>(ps.current_param * 10 + (b - '0'), MAX_PARAM_VALUE);
        ps.has_current = true;
    } else if (b == ';' || b == ':') {
        // A separator closes the parameter before it. Once the array is full, a further separator
        // rejects the whole sequence.
        if (ps.param_count >= MAX_PARAMS) {
            ps.state = State::CsiIgnore;
            return;
        }
        // The bit marks a parameter that was preceded by a colon. In 4:3m the colon stores 4
        // without a bit and sets next_is_sub, then csi_finish stores 3 and sets bit 1. The cast
        // keeps 16 bits, so MAX_PARAMS can't exceed 16 without losing marks.
        if (ps.next_is_sub) ps.colon_mask |= static_cast<std::uint16_t>(1u << ps.param_count);
        ps.params[ps.param_count++] = ps.has_current ? ps.current_param : 0;
        ps.current_param = 0;
        ps.has_current = false;
        ps.next_is_sub = b == ':';
    } else if (b >= '<' && b <= '?') {
        if (ps.param_count == 0 && !ps.has_current) {
            ps.private_marker = static_cast<char>(b);
        } else {
            ps.state = State::CsiIgnore;
        }
    } else if (b >= 0x20 && b <= 0x2F) {
        if (ps.intermediate_count < MAX_INTERMEDIATES) ps.intermediates[ps.intermediate_count++] = b;
    } else if (b >= 0x40 && b <= 0x7E) {
        csi_finish(b);
    } else {
        ps.state = State::CsiIgnore;
    }
}

void Terminal::csi_finish(std::uint8_t final_byte) {
    Parser &ps = parser_;
    // The last parameter has no separator after it, so it's stored here. A bare CSI m keeps
    // param_count at 0, while CSI 1;m gives 1 and 0, as the trailing gap counts as a parameter.
    // When the array is already full, the last value is dropped.
    if (ps.param_count < MAX_PARAMS && (ps.has_current || ps.param_count > 0)) {
        if (ps.next_is_sub) ps.colon_mask |= static_cast<std::uint16_t>(1u << ps.param_count);
        ps.params[ps.param_count++] = ps.has_current ? ps.current_param : 0;
    }
    ps.state = State::Ground;
    // An intermediate byte makes this a different command with the same final byte, so it must not
    // reach csi_dispatch.
    if (ps.intermediate_count > 0) return;
    switch (ps.private_marker) {
        case '?':
            if (final_byte == 'h' || final_byte == 'l') set_modes(final_byte == 'h');
            break;
        case '>':
            if (final_byte == 'c') append_reply("\x1b[>0;0;0c");
            break;
        case 0:
            csi_dispatch(final_byte);
            break;
        default:
            break;
    }
}

// Treats an explicit 0 like a missing parameter, so with a nonzero fallback the result is at least
// 1. Callers depend on that when they subtract 1 to reach zero-based positions.
std::uint32_t Terminal::param(unsigned i, std::uint32_t fallback) const {
    if (i >= parser_.param_count || parser_.params[i] == 0) return fallback;
    return parser_.params[i];
}

void Terminal::csi_dispatch(std::uint8_t final_byte) {
    const unsigned n = param(0, 1);
    switch (final_byte) {
        case '@':
            insert_chars(n);
            break;
        case 'A': {
            // The top margin stops the cursor only if it starts at or below it. With scroll_top_
            // 5, moving up 4 from row 7 stops at 5, while from row 3 it stops at 0. Comparing with
            // stop + n avoids an unsigned subtraction below zero.
            const unsigned stop = cursor_row_ >= scroll_top_ ? scroll_top_ : 0;
            cursor_row_ = cursor_row_ >= stop + n ? cursor_row_ - n : stop;
            pending_wrap_ = false;
            break;
        }
        case 'B':
        case 'e': {
            const unsigned stop = cursor_row_ <= scroll_bottom_ ? scroll_bottom_ : rows_ - 1;
            cursor_row_ = std::min(cursor_row_ + n, stop);
            pending_wrap_ = false;
            break;
        }
        case 'C':
        case 'a':
            cursor_col_ = std::min(cursor_col_ + n, cols_ - 1);
            pending_wrap_ = false;
            break;
        case 'D':
            cursor_col_ = cursor_col_ > n ? cursor_col_ - n : 0;
            pending_wrap_ = false;
            break;
        case 'E':
            cursor_col_ = 0;
            cursor_row_ = std::min(cursor_row_ + n, rows_ - 1);
            pending_wrap_ = false;
            break;
        case 'F':
            cursor_col_ = 0;
            cursor_row_ = cursor_row_ > n ? cursor_row_ - n : 0;
            pending_wrap_ = false;
            break;
        case 'G':
        case '`':
            cursor_col_ = std::min(n - 1, cols_ - 1);
            pending_wrap_ = false;
            break;
        case 'H':
        case 'f':
            // The sequence gives row before column, counted from 1, while cursor_to takes the
            // column first, from 0: 5;10H calls cursor_to(9, 4).
            cursor_to(param(1, 1) - 1, param(0, 1) - 1);
            break;
        case 'I':
            for (unsigned i = 0; i < n && cursor_col_ + 1 < cols_; ++i) tab_forward();
            pending_wrap_ = false;
            break;
        case 'J':
            erase_display(raw_param());
            break;
        case 'K':
            switch (raw_param()) {
                case 0:
                    erase_cells(cursor_row_, cursor_col_, cols_);
                    break;
                case 1:
                    erase_cells(cursor_row_, 0, cursor_col_ + 1);
                    break;
                case 2:
                    erase_cells(cursor_row_, 0, cols_);
                    break;
                default:
                    break;
            }
            break;
        case 'L':
            insert_lines(n);
            break;
        case 'M':
            delete_lines(n);
            break;
        case 'P':
            delete_chars(n);
            break;
        case 'S':
            scroll_up(n);
            break;
        case 'T':
            scroll_down(n);
            break;
        case 'X':
            erase_cells(cursor_row_, cursor_col_, cursor_col_ + n);
            break;
        case 'b':
            if (last_char_) {
                // The count is capped at one screenful, because a huge one would hold up the
                // parser just to scroll the same character by. last_char_ holds the character
                // after charset mapping, so it isn't mapped again.
                const unsigned count = std::min(n, cols_ * rows_);
                const char32_t ch = *last_char_;
                for (unsigned i = 0; i < count; ++i) put_char(ch);
            }
            break;
        case 'c':
            if (raw_param() == 0) append_reply("\x1b[?62;c");
            break;
        case 'd':
            cursor_to(cursor_col_, n - 1);
            break;
        case 'g':
            if (raw_param() == 0) {
                tab_stops_[cursor_col_] = 0;
            } else if (raw_param() == 3) {
                std::fill(tab_stops_.begin(), tab_stops_.end(), 0);
            }
            break;
        case 'm':
            sgr();
            break;
        case 'n':
            if (parser_.param_count == 0) break;
            if (raw_param() == 5) {
                append_reply("\x1b[0n");
            } else if (raw_param() == 6) {
                // In origin mode the row is reported relative to the top margin, matching what
                // cursor_to accepts: with scroll_top_ 4, row 6 and column 9 are reported as 3;10.
                const unsigned row = cursor_row_ - (origin_mode_ ? scroll_top_ : 0) + 1;
                append_reply("\x1b[" + std::to_string(row) + ";" + std::to_string(cursor_col_ + 1) + "R");
            }
            break;
        case 'r': {
            const unsigned top = n - 1;
            const unsigned bottom = param(1, rows_) - 1;
            // A region needs at least two rows and must fit the screen, otherwise the request is
            // ignored; a missing second value means the last row. On 24 rows, 5;20r sets 4 and 19.
            // The margins are stored before cursor_to, which reads them in origin mode.
            if (top < bottom && bottom < rows_) {
                scroll_top_ = top;
                scroll_bottom_ = bottom;
                cursor_to(0, 0);
            }
            break;
        }
        case 's':
            save_cursor();
            break;
        case 'u':
            restore_cursor();
            break;
        default:
            break;
    }
}

namespace {

void apply_plain_sgr(Pen &pen, std::uint32_t code) {
    using namespace cell_flags;
    switch (code) {
        case 0:
            pen = Pen{};
            return;
        case 1:
            pen.flags |= BOLD;
            return;
        case 2:
            pen.flags |= DIM;
            return;
        case 3:
            pen.flags |= ITALIC;
            return;
        case 4:
            pen.flags |= UNDERLINE;
            return;
        case 7:
            pen.flags |= INVERSE;
            return;
        case 9:
            pen.flags |= STRIKE;
            return;
        case 22:
            pen.flags &= static_cast<std::uint8_t>(~(BOLD | DIM));
            return;
        case 23:
            pen.flags &= static_cast<std::uint8_t>(~ITALIC);
            return;
        case 24:
            pen.flags &= static_cast<std::uint8_t>(~UNDERLINE);
            return;
        case 27:
            pen.flags &= static_cast<std::uint8_t>(~INVERSE);
            return;
        case 29:
            pen.flags &= static_cast<std::uint8_t>(~STRIKE);
            return;
        case 39:
            pen.fg = Color{};
            return;
        case 49:
            pen.bg = Color{};
            return;
        default:
            break;
    }
    if (code >= 30 && code <= 37) pen.fg = Color::indexed(static_cast<std::uint8_t>(code - 30));
    if (code >= 40 && code <= 47) pen.bg = Color::indexed(static_cast<std::uint8_t>(code - 40));
    // The bright colours sit at indexes 8 to 15, after the eight basic ones: 91 - 82 = 9, and for
    // backgrounds 101 - 92 = 9.
    if (code >= 90 && code <= 97) pen.fg = Color::indexed(static_cast<std::uint8_t>(code - 82));
    if (code >= 100 && code <= 107) pen.bg = Color::indexed(static_cast<std::uint8_t>(code - 92));
}

}  // namespace

// Extended colour at parameter i (38 or 48). In the colon form the values up to sub_end
// are the code's own sub-parameters: 5:index, 2:r:g:b or 2:<colour space>:r:g:b. In the
// semicolon form 5;index and 2;r;g;b follow as ordinary parameters.
void Terminal::sgr_extended(Color &target, unsigned &i, bool colon_form, unsigned sub_end) {
    const auto &p = parser_.params;
    const unsigned count = parser_.param_count;
    if (colon_form) {
        // subs counts the values after the 38 or 48. 38:2::10:20:30 has 5, so the empty colour
        // space at i + 2 is skipped and red is at i + 3; 38:2:10:20:30 has 4, and red is at i + 2.
        const unsigned subs = sub_end - i - 1;
        if (p[i + 1] == 5 && subs >= 2) target = Color::indexed(channel(p[i + 2]));
        if (p[i + 1] == 2 && subs >= 5)
            target = Color::rgb(channel(p[i + 3]), channel(p[i + 4]), channel(p[i + 5]));
        if (p[i + 1] == 2 && subs == 4)
            target = Color::rgb(channel(p[i + 2]), channel(p[i + 3]), channel(p[i + 4]));
        // The whole group is skipped even if it was malformed, so its values aren't taken for
        // separate codes.
        i = sub_end;
        return;
    }
    if (i + 1 >= count) {
        i = count;
        return;
    }
    if (p[i + 1] == 5) {
        if (i + 2 < count) target = Color::indexed(channel(p[i + 2]));
        // If values are missing, i may now pass count, which ends the loop in sgr. 38;5;208;1
        // picks index 208 and leaves i at 3, where 1 sets BOLD.
        i += 3;
    } else if (p[i + 1] == 2) {
        if (i + 4 < count) target = Color::rgb(channel(p[i + 2]), channel(p[i + 3]), channel(p[i + 4]));
        i += 5;
    } else {
        i += 1;
    }
}

void Terminal::sgr() {
    const unsigned count = parser_.param_count;
    if (count == 0) {
        pen_ = Pen{};
        return;
    }
    unsigned i = 0;
    while (i < count) {
        const std::uint32_t code = parser_.params[i];
        // sub_end ends up one past the colon-joined values that belong to code. In 4:3;1 the first
        // group is indexes 0 and 1, so sub_end is 2 and the 1 is handled next.
        unsigned sub_end = i + 1;
        while (sub_end < count && (parser_.colon_mask >> sub_end & 1u)) ++sub_end;
        const bool has_subs = sub_end > i + 1;
        if (code == 38 || code == 48) {
            sgr_extended(code == 38 ? pen_.fg : pen_.bg, i, has_subs, sub_end);
            continue;
        }
        if (has_subs) {
            if (code == 4) {
                if (parser_.params[i + 1] == 0) {
                    pen_.flags &= static_cast<std::uint8_t>(~cell_flags::UNDERLINE);
                } else {
                    pen_.flags |= cell_flags::UNDERLINE;
                }
            } else if (code <= 107) {
                apply_plain_sgr(pen_, code);
            }
            i = sub_end;
            continue;
        }
        apply_plain_sgr(pen_, code);
        ++i;
    }
}

void Terminal::set_modes(bool set) {
    for (unsigned i = 0; i < parser_.param_count; ++i) {
        switch (parser_.params[i]) {
            case 1:
                app_cursor_ = set;
                break;
            case 6:
                origin_mode_ = set;
                cursor_col_ = 0;
                cursor_row_ = set ? scroll_top_ : 0;
                pending_wrap_ = false;
                break;
            case 7:
                autowrap_ = set;
                break;
            case 25:
                cursor_visible_ = set;
                break;
            case 47:
            case 1047:
            case 1049:
                set_alt_screen(set);
                break;
            case 1000:
            case 1002:
            case 1003:
                // The three tracking modes share one field, so turning one on replaces another,
                // and turning any of them off disables tracking.
                mouse_mode_ = set ? static_cast<std::uint16_t>(parser_.params[i]) : 0;
                break;
            case 1006:
                sgr_mouse_ = set;
                break;
            case 2004:
                bracketed_paste_ = set;
                break;
            default:
                break;
        }
    }
}

void Terminal::string_byte(std::uint8_t b) {
    Parser &ps = parser_;
    const bool osc = ps.state == State::Osc;
    // Counts the continuation bytes still due, so that 0x9C inside a character is text and not a
    // terminator. For E4 BC 9C the lead byte sets 2, BC leaves 1 and 9C leaves 0; a 0x9C arriving
    // after that ends the string.
    if (ps.string_utf8_need > 0 && b >= 0x80 && b <= 0xBF) {
        --ps.string_utf8_need;
    } else {
        ps.string_utf8_need = 0;
        if (b == BEL || b == ST_C1) {
            if (osc) osc_dispatch();
            ps.state = State::Ground;
            return;
        }
        if (const unsigned n = common::utf8::sequence_length(b); n >= 2)
            ps.string_utf8_need = static_cast<std::uint8_t>(n - 1);
    }
    // Bytes past the limit are dropped, but the string is still followed to its terminator, so the
    // excess isn't printed.
    if (osc && ps.osc_buffer.size() < MAX_OSC_BYTES) ps.osc_buffer.push_back(static_cast<char>(b));
}

void Terminal::osc_dispatch() {
    const std::string &buf = parser_.osc_buffer;
    // Accepts a one-character command followed by a semicolon, or the command alone, which gives
    // an empty title. Longer numbers such as 52 fail, since buf[1] isn't a semicolon.
    const bool command_form = (buf.size() >= 2 && buf[1] == ';') || (buf.size() == 1 && buf[0] != ';');
    if (!command_form) return;
    const char command = buf[0];
    if (command != '0' && command != '1' && command != '2') return;
    const std::u32string text =
        common::utf8::decode_lossy(buf.size() > 2 ? std::string_view(buf).substr(2) : std::string_view{});
    std::string title;
    std::size_t kept = 0;
    for (char32_t ch : text) {
        if (is_control_char(ch)) continue;
        if (kept++ == MAX_TITLE_CHARS) break;
        common::utf8::append(title, ch);
    }
    title_ = std::move(title);
}

}  // namespace terminal
