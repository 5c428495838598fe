/*
 * Reads a Terminal through its accessors and names the first structural rule that fails. The size
 * comes first, because the cursor, scroll region and row checks are measured against it.
 */
#pragma once

#include <string>

#include "terminal/emulator.h"

namespace terminal::testing {

// The structural invariants of a Terminal; returns the first one broken, or empty.
inline std::string broken_invariant(const Terminal &term) {
    const unsigned cols = term.cols();
    const unsigned rows = term.rows();
    if (cols < 1 || cols > Terminal::MAX_DIM || rows < 1 || rows > Terminal::MAX_DIM)
        return "size out of range";
    if (term.cursor_col() >= cols || term.cursor_row() >= rows) return "cursor outside the screen";
    // scroll_bottom() is itself a row of the region, so a region spans at least two rows; a
    // one-row screen has 0 for both ends.
    if (rows > 1 && !(term.scroll_top() < term.scroll_bottom() && term.scroll_bottom() < rows))
        return "bad scroll region";
    if (rows == 1 && (term.scroll_top() != 0 || term.scroll_bottom() != 0))
        return "bad one-row scroll region";
    if (term.scrollback_len() > Terminal::SCROLLBACK_LIMIT) return "history beyond its limit";
    for (unsigned r = 0; r < rows; ++r) {
        const Row &row = term.screen_row(r);
        if (row.size() != cols) return "row " + std::to_string(r) + " has the wrong width";
        for (const Cell &cell : row) {
            if (cell.width > 2) return "cell width above 2";
            if (cell.ch > 0x10FFFF || (cell.ch >= 0xD800 && cell.ch <= 0xDFFF))
                return "cell holds no scalar value";
        }
    }
    // Valid lines run from 0 to scrollback_len() + rows - 1, so this is the first index past them.
    if (term.line_at(term.scrollback_len() + rows) != nullptr) return "line beyond the last one";
    std::size_t title_chars = 0;
    // Counts code points, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are
    // skipped, so a two-byte letter adds 1.
    for (unsigned char ch : term.title()) title_chars += (ch & 0xC0) != 0x80;
    if (title_chars > Terminal::MAX_TITLE_CHARS) return "title too long";
    return {};
}

}  // namespace terminal::testing
