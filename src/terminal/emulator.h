#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/cell.h"

namespace terminal {

// The state of one terminal: screen, history, cursor, pen, modes, pending replies and the
// byte interpreter. It has no lock of its own; the owner serialises access.
class Terminal {
public:
    static constexpr std::size_t SCROLLBACK_LIMIT = 10000;
    static constexpr unsigned MAX_DIM = 1000;
    static constexpr std::size_t MAX_TITLE_CHARS = 256;
    static constexpr std::size_t MAX_OSC_BYTES = 4096;
    static constexpr std::size_t MAX_PARAMS = 16;
    static constexpr std::uint32_t MAX_PARAM_VALUE = 65535;
    static constexpr std::size_t MAX_INTERMEDIATES = 4;
    // Replies beyond this many untaken bytes are dropped, so a flood of requests fed in one
    // huge chunk cannot grow memory without bound.
    static constexpr std::size_t MAX_REPLY_BYTES = 256 * 1024;

    // What saving the cursor (ESC 7, CSI s, entering the alternate screen) keeps for its restore:
    // the position, the pen, a pending wrap, origin mode and the character sets.
    struct SavedCursor {
        unsigned col = 0;
        unsigned row = 0;
        Pen pen;
        bool pending_wrap = false;
        bool origin_mode = false;
        bool g0_graphics = false;
        bool g1_graphics = false;
        bool shifted_out = false;
    };

    Terminal(unsigned cols, unsigned rows);

    // Interprets output of the remote side; sequences may be split across calls.
    void feed(std::span<const std::uint8_t> bytes);
    void feed(std::string_view bytes);

    void resize(unsigned cols, unsigned rows);

    // Moves the bytes owed to the remote side out, leaving none.
    std::string take_replies();
    // Ascending indices of the screen rows changed since the last call; clears the flags.
    std::vector<unsigned> take_dirty();

    std::size_t scrollback_len() const { return scrollback_.size(); }
    // Line space: history rows (oldest first), then screen rows. Null beyond the last line.
    const Row *line_at(std::size_t line) const;
    const Row &screen_row(unsigned row) const { return at_row(row); }

    unsigned cols() const { return cols_; }
    unsigned rows() const { return rows_; }
    unsigned cursor_col() const { return cursor_col_; }
    unsigned cursor_row() const { return cursor_row_; }
    // Cells the cursor covers: both of a wide character whose left half it is on, else one.
    unsigned cursor_cols() const { return at_row(cursor_row_)[cursor_col_].width == 2 ? 2 : 1; }
    bool cursor_visible() const { return cursor_visible_; }
    bool app_cursor() const { return app_cursor_; }
    bool bracketed_paste() const { return bracketed_paste_; }
    bool alt_screen() const { return alt_screen_; }
    std::uint16_t mouse_mode() const { return mouse_mode_; }
    bool sgr_mouse() const { return sgr_mouse_; }
    bool autowrap() const { return autowrap_; }
    bool origin_mode() const { return origin_mode_; }
    bool pending_wrap() const { return pending_wrap_; }
    unsigned scroll_top() const { return scroll_top_; }
    unsigned scroll_bottom() const { return scroll_bottom_; }
    const Pen &pen() const { return pen_; }
    // UTF-8 text of the last window-title command, at most MAX_TITLE_CHARS characters.
    const std::string &title() const { return title_; }
    bool tab_stop(unsigned col) const { return col < cols_ && tab_stops_[col] != 0; }

    // Screen operations driven by the interpreter.
    void put_char(char32_t ch);
    void linefeed();
    void reverse_index();
    void cursor_to(unsigned col, unsigned row);
    void erase_cells(unsigned row, unsigned from, unsigned to);
    void erase_display(unsigned mode);
    void insert_chars(unsigned n);
    void delete_chars(unsigned n);
    void insert_lines(unsigned n);
    void delete_lines(unsigned n);
    void scroll_up(unsigned n);
    void scroll_down(unsigned n);
    void save_cursor();
    void restore_cursor();
    void set_alt_screen(bool on);
    void full_reset();

private:
    enum class State : std::uint8_t {
        Ground,
        Escape,
        EscapeIntermediate,
        Csi,
        CsiIgnore,
        Osc,
        IgnoredString,
    };

    struct SavedScreen {
        std::vector<Row> rows;
        SavedCursor cursor;
    };

    struct Parser {
        State state = State::Ground;
        std::array<std::uint8_t, 4> utf8_buffer{};
        std::uint8_t utf8_have = 0;
        std::uint8_t utf8_need = 0;
        std::array<std::uint32_t, MAX_PARAMS> params{};
        std::uint8_t param_count = 0;
        // Bit i: parameter i followed a ':' (a sub-parameter of the value before it).
        std::uint16_t colon_mask = 0;
        bool next_is_sub = false;
        std::uint32_t current_param = 0;
        bool has_current = false;
        char private_marker = 0;
        std::array<std::uint8_t, MAX_INTERMEDIATES> intermediates{};
        std::uint8_t intermediate_count = 0;
        std::string osc_buffer;
        // Continuation bytes still expected by a UTF-8 character inside an OSC or ignored
        // string; while non-zero the byte 0x9C is payload, not a terminator.
        std::uint8_t string_utf8_need = 0;
    };

    // Screen rows form a ring that starts at top_index_, so a whole-screen scroll moves no rows.
    Row &at_row(unsigned row) {
        return screen_[row + top_index_ < rows_ ? row + top_index_ : row + top_index_ - rows_];
    }
    const Row &at_row(unsigned row) const {
        return screen_[row + top_index_ < rows_ ? row + top_index_ : row + top_index_ - rows_];
    }
    void rotate_rows_up(unsigned top, unsigned bottom, unsigned k);
    void rotate_rows_down(unsigned top, unsigned bottom, unsigned k);
    // Makes the ring start at index 0, for operations that take the rows as a whole.
    void unroll_rows();

    Cell blank() const { return Cell{U' ', Color{}, pen_.bg, 0, 1}; }
    Row &take_blank_row();
    void advance_row();
    void wrap_to_next_line();
    void put_ascii(const std::uint8_t *text, std::size_t count);
    void push_scrollback(Row &&row);
    void mark_dirty(unsigned row) { dirty_[row] = 1; }
    void mark_dirty_range(unsigned from, unsigned to);
    void mark_all_dirty();
    void tab_forward();
    void reset_tab_stops();
    void append_reply(std::string_view bytes);
    SavedCursor cursor_state() const;
    void apply_cursor_state(const SavedCursor &saved);
    char32_t map_charset(char32_t ch) const;

    void byte(std::uint8_t b);
    void ground(std::uint8_t b);
    void utf8_continue(std::uint8_t b);
    void control(std::uint8_t b);
    void escape(std::uint8_t b);
    void esc_dispatch(std::uint8_t final_byte);
    void csi_byte(std::uint8_t b);
    void csi_finish(std::uint8_t final_byte);
    void csi_dispatch(std::uint8_t final_byte);
    void string_byte(std::uint8_t b);
    void sgr();
    void sgr_extended(Color &target, unsigned &i, bool colon_form, unsigned sub_end);
    void set_modes(bool set);
    void osc_dispatch();
    std::uint32_t param(unsigned i, std::uint32_t fallback) const;
    std::uint32_t raw_param() const { return parser_.param_count ? parser_.params[0] : 0; }

    std::vector<Row> screen_;
    unsigned top_index_ = 0;
    std::vector<Row> scratch_rows_;
    std::deque<Row> scrollback_;
    Row spare_row_;
    std::vector<std::uint8_t> tab_stops_;
    std::vector<std::uint8_t> dirty_;
    std::string title_;
    std::string replies_;
    std::optional<SavedScreen> saved_screen_;
    std::optional<SavedCursor> saved_cursor_;
    unsigned cols_ = 1;
    unsigned rows_ = 1;
    unsigned cursor_col_ = 0;
    unsigned cursor_row_ = 0;
    unsigned scroll_top_ = 0;
    unsigned scroll_bottom_ = 0;
    Pen pen_;
    bool pending_wrap_ = false;
    bool app_cursor_ = false;
    bool autowrap_ = true;
    bool cursor_visible_ = true;
    bool bracketed_paste_ = false;
    bool origin_mode_ = false;
    bool alt_screen_ = false;
    std::uint16_t mouse_mode_ = 0;
    bool sgr_mouse_ = false;
    // DEC special graphics designated into G0 / G1, and whether SO selected G1.
    bool g0_graphics_ = false;
    bool g1_graphics_ = false;
    bool shifted_out_ = false;
    std::optional<char32_t> last_char_;
    Parser parser_;
};

}  // namespace terminal
