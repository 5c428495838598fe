/*
 * Works out which cells a selection covers and what text it yields. row_spans, for the highlight,
 * and extract, for the text, both begin with order, which puts the two ends in reading order and
 * widens them to words or lines, so they work from the same start and end. Word limits come from
 * word_span, which compares neighbouring cells by char_class. A line that is absent or has no
 * cells is accepted throughout.
 */
#include "terminal/selection.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "common/utf8.h"

namespace terminal {
namespace {

// Counting these as word characters keeps a path or address such as /usr/lib or user@host in one
// piece.
constexpr std::u32string_view WORD_PUNCTUATION = U"-,./?%&#:_=+@~";

struct Ordered {
    Pos start;
    Pos end;
};

// Gives 0 for an absent or empty row, so a selection running across it still highlights one cell
// there.
unsigned line_last_col(const Terminal &term, std::size_t line) {
    const Row *row = term.line_at(line);
    return row && !row->empty() ? static_cast<unsigned>(row->size() - 1) : 0;
}

// Start and end of a selection after ordering and mode expansion; empty for a click.
std::optional<Ordered> order(const Terminal &term, const Selection &sel) {
    // In Word and Line mode equal ends are not a click without effect: they select the word or
    // line at that point.
    if (sel.mode == SelectionMode::Character && sel.anchor == sel.head) return std::nullopt;
    const bool anchor_first = sel.anchor.line < sel.head.line ||
                              (sel.anchor.line == sel.head.line && sel.anchor.col <= sel.head.col);
    Ordered o{anchor_first ? sel.anchor : sel.head, anchor_first ? sel.head : sel.anchor};
    if (sel.mode == SelectionMode::Word) {
        // Widening comes after ordering, so the start moves to the front of its word and the end
        // to the back of its word whichever way the pointer was dragged.
        o.start.col = word_span(term, o.start.line, o.start.col).first;
        o.end.col = word_span(term, o.end.line, o.end.col).second;
    } else if (sel.mode == SelectionMode::Line) {
        o.start.col = 0;
        o.end.col = line_last_col(term, o.end.line);
    }
    return o;
}

void trim_trailing_white_space(std::u32string &text) {
    while (!text.empty() && u_isUWhiteSpace(static_cast<UChar32>(text.back()))) text.pop_back();
}

}  // namespace

int char_class(char32_t ch) {
    if (ch == U' ' || ch == 0) return 0;
    const auto c = static_cast<UChar32>(ch);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return 1;
    const auto category = u_charType(c);
    // Characters such as a superscript two are numbers but not alphabetic, so they need this
    // second test.
    if (category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER)
        return 1;
    if (WORD_PUNCTUATION.find(ch) != std::u32string_view::npos) return 1;
    return 2;
}

// Blanks and symbols form runs just as words do. In "ls --all | wc", column 4 gives columns 3 to
// 7, and column 2 gives only itself.
std::pair<unsigned, unsigned> word_span(const Terminal &term, std::size_t line, unsigned col) {
    const Row *row = term.line_at(line);
    if (!row || row->empty()) return {col, col};
    // A column past the end of the row counts as its last cell.
    col = std::min(col, static_cast<unsigned>(row->size() - 1));
    const int cls = char_class((*row)[col].ch);
    unsigned first = col;
    unsigned last = col;
    while (first > 0 && char_class((*row)[first - 1].ch) == cls) --first;
    while (last + 1 < row->size() && char_class((*row)[last + 1].ch) == cls) ++last;
    return {first, last};
}

std::vector<SelectionSpan> row_spans(const Selection &sel, const Terminal &term, std::size_t top_line,
                                     unsigned count) {
    std::vector<SelectionSpan> spans;
    const auto o = order(term, sel);
    if (!o) return spans;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t line = top_line + i;
        if (line < o->start.line || line > o->end.line) continue;
        const unsigned first = line == o->start.line ? o->start.col : 0;
        const unsigned last = line == o->end.line ? o->end.col : line_last_col(term, line);
        // A start column past the end of its row gives no span there; without the test the
        // unsigned width would wrap around.
        if (last >= first) spans.push_back({i, first, last - first + 1});
    }
    return spans;
}

std::string extract(const Terminal &term, const Selection &sel) {
    const auto o = order(term, sel);
    if (!o) return {};
    const std::size_t last_existing = term.scrollback_len() + term.rows() - 1;
    // The selection may end below the last line, so the loop stops at the last one that exists.
    const std::size_t last_line = std::min(o->end.line, last_existing);
    if (o->start.line > last_line) return {};
    const bool single_line = sel.anchor.line == sel.head.line;

    std::u32string out;
    for (std::size_t line = o->start.line; line <= last_line; ++line) {
        const bool is_end = line == o->end.line;
        const Row *row = term.line_at(line);
        const std::size_t n = row ? row->size() : 0;
        if (n == 0) {
            if (!is_end && !single_line) out.push_back(U'\n');
            continue;
        }
        std::size_t first = line == o->start.line ? std::min<std::size_t>(o->start.col, n - 1) : 0;
        // A start on the right half of a wide character steps back to the left half, which holds
        // the character.
        if (first > 0 && (*row)[first].width == 0) --first;
        std::size_t last = is_end ? std::min<std::size_t>(o->end.col, n - 1) : n - 1;
        last = std::max(last, first);

        std::u32string text;
        for (std::size_t c = first; c <= last; ++c) {
            if ((*row)[c].width != 0) text.push_back((*row)[c].ch);
        }
        // The flag on the last cell says that the text goes on in the next row, so its blanks are
        // kept and no line break is added.
        const bool soft_wrapped = ((*row)[n - 1].flags & cell_flags::WRAPPED) != 0;
        const bool stops_early = is_end && last < n - 1;
        // Blanks are trimmed only when the selection reaches the end of the row. With "ls" in a
        // row of 80 cells, columns 0 to 3 give "ls" and two spaces, while the whole row gives
        // "ls".
        if (!soft_wrapped && !stops_early) trim_trailing_white_space(text);
        out += text;
        if (!is_end && !soft_wrapped && !single_line) out.push_back(U'\n');
    }
    return common::utf8::encode(out);
}

}  // namespace terminal
