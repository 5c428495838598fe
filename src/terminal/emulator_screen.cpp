/*
 * Holds the visible screen and changes it for the parser: printing, cursor moves, erasing,
 * scrolling, the alternate screen and resizing. screen_ is a ring of rows in which top_index_
 * marks the first visible one, so turning the whole screen moves no cells. Rows scrolled off the
 * top of the main screen pass into scrollback_. Operations that change visible cells also mark
 * their rows in dirty_, which take_dirty reports to the caller and clears. The cursor is kept
 * inside the grid, and a just-filled last column is recorded in pending_wrap_.
 */
#include <algorithm>
#include <utility>

#include "terminal/char_width.h"
#include "terminal/emulator.h"

namespace terminal {
namespace {

unsigned clamp_dim(unsigned n) { return std::clamp(n, 1u, Terminal::MAX_DIM); }

void fit_width(Row &row, unsigned cols) { row.resize(cols, Cell{}); }

}  // namespace

// Each initialiser clamps the argument afresh instead of reading cols_ or rows_, because members
// are initialised in declaration order and those may not be set yet. The lower bound of 1 keeps
// cols_ - 1 and rows_ - 1 from wrapping.
Terminal::Terminal(unsigned cols, unsigned rows)
    : screen_(clamp_dim(rows), Row(clamp_dim(cols))),
      tab_stops_(clamp_dim(cols)),
      dirty_(clamp_dim(rows), 1),
      cols_(clamp_dim(cols)),
      rows_(clamp_dim(rows)),
      scroll_bottom_(clamp_dim(rows) - 1) {
    reset_tab_stops();
    parser_.osc_buffer.reserve(MAX_OSC_BYTES);
}

void Terminal::feed(std::string_view bytes) {
    feed(std::span(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()));
}

std::string Terminal::take_replies() { return std::exchange(replies_, {}); }

std::vector<unsigned> Terminal::take_dirty() {
    std::vector<unsigned> rows;
    for (unsigned r = 0; r < rows_; ++r) {
        if (dirty_[r]) rows.push_back(r);
    }
    std::fill(dirty_.begin(), dirty_.end(), 0);
    return rows;
}

const Row *Terminal::line_at(std::size_t line) const {
    if (line < scrollback_.size()) return &scrollback_[line];
    line -= scrollback_.size();
    return line < screen_.size() ? &at_row(static_cast<unsigned>(line)) : nullptr;
}

void Terminal::mark_dirty_range(unsigned from, unsigned to) {
    to = std::min(to, rows_ - 1);
    if (from > to) return;
    std::fill(dirty_.begin() + from, dirty_.begin() + to + 1, 1);
}

void Terminal::mark_all_dirty() { std::fill(dirty_.begin(), dirty_.end(), 1); }

void Terminal::reset_tab_stops() {
    for (unsigned c = 0; c < cols_; ++c) tab_stops_[c] = c % 8 == 0 ? 1 : 0;
}

void Terminal::tab_forward() {
    unsigned c = cursor_col_ + 1;
    while (c + 1 < cols_ && !tab_stops_[c]) ++c;
    cursor_col_ = c + 1 < cols_ ? c : cols_ - 1;
}

void Terminal::append_reply(std::string_view bytes) {
    // A reply is queued whole or not at all, so the reader doesn't get half a sequence.
    if (replies_.size() + bytes.size() <= MAX_REPLY_BYTES) replies_.append(bytes);
}

void Terminal::push_scrollback(Row &&row) {
    if (scrollback_.size() >= SCROLLBACK_LIMIT) {
        // At the limit the oldest row gives its storage to spare_row_, which scroll_up picks up
        // through take_blank_row right after.
        spare_row_ = std::move(scrollback_.front());
        scrollback_.pop_front();
    }
    scrollback_.push_back(std::move(row));
}

// Logical rows [top, bottom] move up by k; the k rows that leave the top come back at the
// bottom in their order. A whole-screen move only turns the ring.
void Terminal::rotate_rows_up(unsigned top, unsigned bottom, unsigned k) {
    const unsigned height = bottom - top + 1;
    k %= height;
    if (k == 0) return;
    if (top == 0 && bottom == rows_ - 1) {
        top_index_ = (top_index_ + k) % rows_;
        return;
    }
    scratch_rows_.clear();
    // Going through scratch_rows_ keeps a row from being overwritten before it's read. For rows 2
    // to 5 and k = 1, the order collected is 3, 4, 5, 2.
    for (unsigned i = 0; i < height; ++i) scratch_rows_.push_back(std::move(at_row(top + (i + k) % height)));
    for (unsigned i = 0; i < height; ++i) at_row(top + i) = std::move(scratch_rows_[i]);
}

void Terminal::rotate_rows_down(unsigned top, unsigned bottom, unsigned k) {
    const unsigned height = bottom - top + 1;
    rotate_rows_up(top, bottom, height - k % height);
}

// Puts logical row 0 at index 0. This is needed before screen_ changes size or is stored away,
// since top_index_ fits only the current layout.
void Terminal::unroll_rows() {
    std::rotate(screen_.begin(), screen_.begin() + top_index_, screen_.end());
    top_index_ = 0;
}

Row &Terminal::take_blank_row() {
    spare_row_.assign(cols_, blank());
    return spare_row_;
}

void Terminal::advance_row() {
    // Only the bottom margin scrolls. A cursor below it moves down to the last row and then stays
    // there.
    if (cursor_row_ == scroll_bottom_) {
        scroll_up(1);
    } else if (cursor_row_ + 1 < rows_) {
        ++cursor_row_;
    }
}

void Terminal::wrap_to_next_line() {
    at_row(cursor_row_)[cols_ - 1].flags |= cell_flags::WRAPPED;
    cursor_col_ = 0;
    advance_row();
}

void Terminal::put_char(char32_t ch) {
    if (is_ignored_char(ch)) return;
    if (pending_wrap_ && autowrap_) wrap_to_next_line();
    pending_wrap_ = false;
    const bool wide = cols_ > 1 && is_wide_char(ch);
    if (wide && cursor_col_ + 1 >= cols_) {
        if (!autowrap_) return;
        // A wide character doesn't fit in the last column, so that cell is blanked and flagged as
        // wrapped, and the character goes on the next row. With autowrap off it's dropped.
        at_row(cursor_row_)[cursor_col_] = Cell{U' ', Color{}, pen_.bg, cell_flags::WRAPPED, 1};
        mark_dirty(cursor_row_);
        cursor_col_ = 0;
        advance_row();
    }
    Row &row = at_row(cursor_row_);
    row[cursor_col_] = Cell{ch, pen_.fg, pen_.bg, pen_.flags, static_cast<std::uint8_t>(wide ? 2 : 1)};
    if (wide) row[cursor_col_ + 1] = Cell{U' ', pen_.fg, pen_.bg, pen_.flags, 0};
    mark_dirty(cursor_row_);
    cursor_col_ += wide ? 2 : 1;
    if (cursor_col_ >= cols_) {
        // The cursor stays on the last column and the wrap waits for the next character, so text
        // that exactly fills a row doesn't scroll the screen early.
        cursor_col_ = cols_ - 1;
        pending_wrap_ = true;
    }
    last_char_ = ch;
}

// The same as put_char for a stretch of printable ASCII, filling cells row by row.
void Terminal::put_ascii(const std::uint8_t *text, std::size_t count) {
    const Cell styled{U' ', pen_.fg, pen_.bg, pen_.flags, 1};
    while (count > 0) {
        if (pending_wrap_ && autowrap_) wrap_to_next_line();
        pending_wrap_ = false;
        Cell *out = at_row(cursor_row_).data() + cursor_col_;
        // With 80 columns and the cursor at 78, five characters fill two cells, wrap, and fill
        // three more, leaving the cursor at 3. With autowrap off, the rest overwrite the last cell
        // one by one.
        const std::size_t take = std::min<std::size_t>(count, cols_ - cursor_col_);
        for (std::size_t i = 0; i < take; ++i) {
            out[i] = styled;
            out[i].ch = text[i];
        }
        mark_dirty(cursor_row_);
        cursor_col_ += static_cast<unsigned>(take);
        text += take;
        count -= take;
        if (cursor_col_ >= cols_) {
            cursor_col_ = cols_ - 1;
            pending_wrap_ = true;
        }
        last_char_ = text[-1];
    }
}

void Terminal::linefeed() {
    pending_wrap_ = false;
    advance_row();
}

void Terminal::reverse_index() {
    if (cursor_row_ == scroll_top_) {
        scroll_down(1);
    } else if (cursor_row_ > 0) {
        --cursor_row_;
    }
}

void Terminal::cursor_to(unsigned col, unsigned row) {
    cursor_col_ = std::min(col, cols_ - 1);
    const unsigned base = origin_mode_ ? scroll_top_ : 0;
    const unsigned limit = origin_mode_ ? scroll_bottom_ : rows_ - 1;
    // row is capped before the addition so that a huge parameter can't overflow it. In origin mode
    // it counts from the top margin and can't leave the region.
    cursor_row_ = std::min(base + std::min(row, MAX_DIM), limit);
    pending_wrap_ = false;
}

void Terminal::erase_cells(unsigned row, unsigned from, unsigned to) {
    from = std::min(from, cols_);
    to = std::min(to, cols_);
    if (from < to) std::fill(at_row(row).begin() + from, at_row(row).begin() + to, blank());
    mark_dirty(row);
}

void Terminal::erase_display(unsigned mode) {
    switch (mode) {
        case 0:
            erase_cells(cursor_row_, cursor_col_, cols_);
            for (unsigned r = cursor_row_ + 1; r < rows_; ++r) erase_cells(r, 0, cols_);
            break;
        case 1:
            for (unsigned r = 0; r < cursor_row_; ++r) erase_cells(r, 0, cols_);
            erase_cells(cursor_row_, 0, cursor_col_ + 1);
            break;
        case 2:
            for (unsigned r = 0; r < rows_; ++r) erase_cells(r, 0, cols_);
            break;
        case 3:
            scrollback_.clear();
            break;
        default:
            break;
    }
}

void Terminal::insert_chars(unsigned n) {
    Row &row = at_row(cursor_row_);
    const unsigned k = std::min(n, cols_ - cursor_col_);
    auto at = row.begin() + cursor_col_;
    // k is limited to the cells from the cursor to the edge: with 10 columns, the cursor at 7 and
    // n = 5, k is 3. The ranges overlap, so the move runs from the right.
    std::move_backward(at, row.end() - k, row.end());
    std::fill(at, at + k, blank());
    mark_dirty(cursor_row_);
}

void Terminal::delete_chars(unsigned n) {
    Row &row = at_row(cursor_row_);
    const unsigned k = std::min(n, cols_ - cursor_col_);
    auto at = row.begin() + cursor_col_;
    std::move(at + k, row.end(), at);
    std::fill(row.end() - k, row.end(), blank());
    mark_dirty(cursor_row_);
}

void Terminal::insert_lines(unsigned n) {
    if (cursor_row_ < scroll_top_ || cursor_row_ > scroll_bottom_) return;
    const unsigned k = std::min(n, scroll_bottom_ - cursor_row_ + 1);
    rotate_rows_down(cursor_row_, scroll_bottom_, k);
    for (unsigned i = 0; i < k; ++i) at_row(cursor_row_ + i).assign(cols_, blank());
    cursor_col_ = 0;
    pending_wrap_ = false;
    mark_dirty_range(cursor_row_, scroll_bottom_);
}

void Terminal::delete_lines(unsigned n) {
    if (cursor_row_ < scroll_top_ || cursor_row_ > scroll_bottom_) return;
    const unsigned k = std::min(n, scroll_bottom_ - cursor_row_ + 1);
    rotate_rows_up(cursor_row_, scroll_bottom_, k);
    for (unsigned r = scroll_bottom_ + 1 - k; r <= scroll_bottom_; ++r) at_row(r).assign(cols_, blank());
    cursor_col_ = 0;
    pending_wrap_ = false;
    mark_dirty_range(cursor_row_, scroll_bottom_);
}

void Terminal::scroll_up(unsigned n) {
    const unsigned k = std::min(n, scroll_bottom_ - scroll_top_ + 1);
    if (k == 0) return;
    // History gets rows only from the main screen, and only when the region starts at row 0; the
    // bottom margin doesn't matter.
    const bool to_history = scroll_top_ == 0 && !alt_screen_;
    rotate_rows_up(scroll_top_, scroll_bottom_, k);
    for (unsigned r = scroll_bottom_ + 1 - k; r <= scroll_bottom_; ++r) {
        if (to_history) {
            // After the rotation the departed rows lie at the bottom, oldest first, so this loop
            // adds them to history in order. Pushing comes first because it may refill spare_row_
            // for the blank row.
            push_scrollback(std::move(at_row(r)));
            at_row(r) = std::move(take_blank_row());
            spare_row_ = Row();
        } else {
            at_row(r).assign(cols_, blank());
        }
    }
    mark_dirty_range(scroll_top_, scroll_bottom_);
}

void Terminal::scroll_down(unsigned n) {
    const unsigned k = std::min(n, scroll_bottom_ - scroll_top_ + 1);
    if (k == 0) return;
    rotate_rows_down(scroll_top_, scroll_bottom_, k);
    for (unsigned i = 0; i < k; ++i) at_row(scroll_top_ + i).assign(cols_, blank());
    mark_dirty_range(scroll_top_, scroll_bottom_);
}

Terminal::SavedCursor Terminal::cursor_state() const {
    return SavedCursor{cursor_col_,  cursor_row_,  pen_,         pending_wrap_,
                       origin_mode_, g0_graphics_, g1_graphics_, shifted_out_};
}

void Terminal::apply_cursor_state(const SavedCursor &saved) {
    cursor_col_ = std::min(saved.col, cols_ - 1);
    cursor_row_ = std::min(saved.row, rows_ - 1);
    pen_ = saved.pen;
    pending_wrap_ = saved.pending_wrap;
    origin_mode_ = saved.origin_mode;
    g0_graphics_ = saved.g0_graphics;
    g1_graphics_ = saved.g1_graphics;
    shifted_out_ = saved.shifted_out;
}

void Terminal::save_cursor() { saved_cursor_ = cursor_state(); }

void Terminal::restore_cursor() {
    if (saved_cursor_) apply_cursor_state(*saved_cursor_);
}

void Terminal::set_alt_screen(bool on) {
    // alt_screen_ is true exactly while saved_screen_ is filled. Without this check, a second
    // switch on would overwrite the saved main screen, and a second switch off would read an empty
    // one.
    if (alt_screen_ == on) return;
    if (on) {
        unroll_rows();
        saved_screen_ = SavedScreen{std::move(screen_), cursor_state()};
        screen_.assign(rows_, Row(cols_));
    } else {
        screen_ = std::move(saved_screen_->rows);
        top_index_ = 0;
        apply_cursor_state(saved_screen_->cursor);
        saved_screen_.reset();
    }
    alt_screen_ = on;
    scroll_top_ = 0;
    scroll_bottom_ = rows_ - 1;
    mark_all_dirty();
}

void Terminal::resize(unsigned cols, unsigned rows) {
    cols = clamp_dim(cols);
    rows = clamp_dim(rows);
    if (cols == cols_ && rows == rows_) return;

    unroll_rows();
    if (screen_.size() > rows) {
        const std::size_t excess = screen_.size() - rows;
        // On the main screen, rows above the cursor go to history first and the rest of the excess
        // is cut from the bottom. From 24 to 20 rows with the cursor at 23, four rows leave the
        // top and it ends at 19; from row 1, one leaves the top and three the bottom.
        const std::size_t from_top = alt_screen_ ? 0 : std::min<std::size_t>(excess, cursor_row_);
        for (std::size_t i = 0; i < from_top; ++i) push_scrollback(std::move(screen_[i]));
        screen_.erase(screen_.begin(), screen_.begin() + static_cast<std::ptrdiff_t>(from_top));
        cursor_row_ -= static_cast<unsigned>(from_top);
        screen_.resize(rows);
    }
    screen_.resize(rows, Row(cols));
    for (Row &row : screen_) fit_width(row, cols);
    if (saved_screen_) {
        // The saved main screen must follow the new size as well, because set_alt_screen puts it
        // back without resizing.
        saved_screen_->rows.resize(rows, Row(cols));
        for (Row &row : saved_screen_->rows) fit_width(row, cols);
    }
    spare_row_ = Row();

    cols_ = cols;
    rows_ = rows;
    cursor_col_ = std::min(cursor_col_, cols_ - 1);
    cursor_row_ = std::min(cursor_row_, rows_ - 1);
    scroll_top_ = 0;
    scroll_bottom_ = rows_ - 1;
    pending_wrap_ = false;
    dirty_.assign(rows_, 1);
    tab_stops_.assign(cols_, 0);
    reset_tab_stops();
}

// Assigning a new Terminal resets title, history, saved cursor, parser and queued replies along
// with the screen; only the size carries over.
void Terminal::full_reset() { *this = Terminal(cols_, rows_); }

}  // namespace terminal
