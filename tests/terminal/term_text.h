#pragma once

#include <string>

#include "common/utf8.h"
#include "terminal/emulator.h"

namespace terminal::testing {

// Text of one row, right halves of wide characters skipped, trailing spaces kept.
inline std::string row_text(const Row &row) {
    std::string out;
    for (const Cell &cell : row) {
        if (cell.width != 0) common::utf8::append(out, cell.ch);
    }
    return out;
}

inline std::string screen_line(const Terminal &term, unsigned row) {
    std::string text = row_text(term.screen_row(row));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

inline std::string history_line(const Terminal &term, std::size_t line) {
    std::string text = row_text(*term.line_at(line));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace terminal::testing
