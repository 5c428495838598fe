#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/emulator.h"
#include "terminal/selection.h"

namespace terminal {
namespace {

// Keeps the two ends in the order given, so a backward drag is written by passing the later cell
// first.
Selection sel(std::size_t line_a, unsigned col_a, std::size_t line_b, unsigned col_b,
              SelectionMode mode = SelectionMode::Character) {
    return Selection{{line_a, col_a}, {line_b, col_b}, mode};
}

TEST(Selection, CharacterClasses) {
    struct Case {
        char32_t ch;
        int cls;
    };
    // Class 0 is blank, including a cell holding 0; class 1 makes up words; class 2 separates
    // them. '/', '~' and '@' are in class 1, so a path or an address stays one word.
    for (const Case c : {Case{U' ', 0}, Case{0, 0}, Case{U'a', 1}, Case{U'Z', 1}, Case{U'7', 1},
                         Case{U'é', 1}, Case{U'中', 1}, Case{U'½', 1}, Case{U'/', 1}, Case{U'~', 1},
                         Case{U'@', 1}, Case{U'(', 2}, Case{U'"', 2}, Case{U'│', 2}, Case{U'\t', 2}}) {
        EXPECT_EQ(char_class(c.ch), c.cls) << static_cast<unsigned>(c.ch);
    }
}

TEST(Selection, ClickWithoutDragSelectsNothing) {
    Terminal term(10, 2);
    term.feed("hello");
    EXPECT_TRUE(row_spans(sel(0, 2, 0, 2), term, 0, 2).empty());
    EXPECT_EQ(extract(term, sel(0, 2, 0, 2)), "");
}

TEST(Selection, WordMode) {
    Terminal term(30, 2);
    term.feed("ls /usr/local/bin: x  (y)");
    struct Case {
        unsigned col;
        std::string text;
        unsigned first, cols;
    };
    // The path and its colon fill columns 3 to 17, hence 15 cells. Column 29 lies in the blank
    // tail, columns 25 to 29: it is highlighted but copies as nothing.
    for (const Case c : {Case{6, "/usr/local/bin:", 3, 15}, Case{19, "x", 19, 1}, Case{21, "  ", 20, 2},
                         Case{22, "(", 22, 1}, Case{29, "", 25, 5}}) {
        const Selection s = sel(0, c.col, 0, c.col, SelectionMode::Word);
        EXPECT_EQ(extract(term, s), c.text) << c.col;
        const auto spans = row_spans(s, term, 0, 2);
        ASSERT_EQ(spans.size(), 1u) << c.col;
        EXPECT_EQ(spans[0], (SelectionSpan{0, c.first, c.cols})) << c.col;
    }
}

TEST(Selection, BackwardDragEqualsForwardDrag) {
    Terminal term(10, 3);
    term.feed("first\r\nsecond\r\nthird");
    const Selection forward = sel(0, 2, 2, 1);
    const Selection backward = sel(2, 1, 0, 2);
    EXPECT_EQ(extract(term, forward), "rst\nsecond\nth");
    EXPECT_EQ(extract(term, backward), extract(term, forward));
    EXPECT_EQ(row_spans(backward, term, 0, 3), row_spans(forward, term, 0, 3));
    // The end cell is included: row 0 runs from column 2 for 8 cells to the edge, and row 2 covers
    // columns 0 and 1.
    EXPECT_EQ(row_spans(forward, term, 0, 3), (std::vector<SelectionSpan>{{0, 2, 8}, {1, 0, 10}, {2, 0, 2}}));
    // Scrolled view: the top visible row shows line 1.
    EXPECT_EQ(row_spans(forward, term, 1, 3), (std::vector<SelectionSpan>{{0, 0, 10}, {1, 0, 2}}));
}

TEST(Selection, TrailingBlanksAndSoftWraps) {
    {
        Terminal term(5, 3);
        term.feed("ab\r\ncd");
        EXPECT_EQ(extract(term, sel(0, 0, 1, 4)), "ab\ncd");
    }
    {
        Terminal term(5, 3);
        term.feed("ab   cd");  // the first row soft-wraps: its blanks stay and no line break is added
        EXPECT_EQ(extract(term, sel(0, 0, 1, 4)), "ab   cd");
    }
    struct Case {
        unsigned to;
        std::string text;
    };
    // Trailing blanks go only when the selection reaches the last column: ending at column 4 gives
    // "ab", while ending at column 3 keeps two spaces.
    for (const Case c : {Case{1, "ab"}, Case{4, "ab"}, Case{3, "ab  "}}) {
        Terminal term(5, 2);
        term.feed("ab");
        EXPECT_EQ(extract(term, sel(0, 0, 0, c.to)), c.text) << c.to;
    }
}

TEST(Selection, WideCharactersAreCopiedOnce) {
    Terminal term(10, 2);
    // The literal is split because 'b' is a hex digit and would otherwise extend the \xad escape.
    term.feed(
        "a\xe4\xb8\xad"
        "b");
    EXPECT_EQ(extract(term, sel(0, 2, 0, 3)), "中b");  // starting on the right half
    EXPECT_EQ(extract(term, sel(0, 0, 0, 3)), "a中b");
}

TEST(Selection, LineModeCoversTheStoredWidth) {
    Terminal term(8, 3);
    term.feed("one\r\n\r\nthree  ");
    // The columns 2 and 1 have no effect in Line mode.
    const Selection s = sel(0, 2, 2, 1, SelectionMode::Line);
    EXPECT_EQ(extract(term, s), "one\n\nthree");
    EXPECT_EQ(row_spans(s, term, 0, 3), (std::vector<SelectionSpan>{{0, 0, 8}, {1, 0, 8}, {2, 0, 8}}));
}

TEST(Selection, HistoryLinesAndLinesBeyondTheEnd) {
    Terminal term(6, 2);
    term.feed("old\r\nmid\r\nnew");
    ASSERT_EQ(term.scrollback_len(), 1u);
    EXPECT_EQ(extract(term, sel(0, 0, 2, 5)), "old\nmid\nnew");
    // An end past the last line adds one line break; a start past it as well gives no text.
    EXPECT_EQ(extract(term, sel(2, 0, 9, 0)), "new\n");
    EXPECT_EQ(extract(term, sel(5, 0, 9, 0)), "");
    EXPECT_EQ(word_span(term, 40, 3), (std::pair<unsigned, unsigned>{3, 3}));
}

}  // namespace
}  // namespace terminal
