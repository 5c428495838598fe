#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "terminal/emulator.h"

namespace terminal {

// A position in line space: history rows first (0 = oldest), then screen rows.
struct Pos {
    std::size_t line = 0;
    unsigned col = 0;

    friend constexpr bool operator==(const Pos &, const Pos &) = default;
};

enum class SelectionMode : std::uint8_t { Character = 0, Word = 1, Line = 2 };

struct Selection {
    Pos anchor;  // where the button went down
    Pos head;    // follows the pointer
    SelectionMode mode = SelectionMode::Character;
};

// Highlighted cells of one visible row.
struct SelectionSpan {
    unsigned row = 0;  // visible row index
    unsigned first_col = 0;
    unsigned cols = 0;

    friend constexpr bool operator==(const SelectionSpan &, const SelectionSpan &) = default;
};

// 0: blank, 1: word character (letters, digits and "-,./?%&#:_=+@~"), 2: other symbols.
int char_class(char32_t ch);

// Inclusive columns of the run of same-class cells around (line, col).
std::pair<unsigned, unsigned> word_span(const Terminal &term, std::size_t line, unsigned col);

std::vector<SelectionSpan> row_spans(const Selection &sel, const Terminal &term, std::size_t top_line,
                                     unsigned count);

// The selected text as UTF-8: soft-wrapped rows joined, trailing blanks trimmed.
std::string extract(const Terminal &term, const Selection &sel);

}  // namespace terminal
