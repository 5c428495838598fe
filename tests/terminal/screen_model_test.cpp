/*
 * Exercises the screen itself: wrapping, wide characters, scrolling, history, erasing, resizing,
 * the alternate screen and the saved cursor. Tests drive it with escape sequences and read rows,
 * cursor and history back through accessors. Where it matters which rows changed, take_dirty is
 * called first to empty the set, and again afterwards to see only the new changes. Rows and
 * columns count from 1 in the sequences but from 0 in the accessors.
 */
#include <gtest/gtest.h>

#include <string>

#include "term_text.h"
#include "terminal/emulator.h"

namespace terminal {
namespace {

using testing::history_line;
using testing::screen_line;

// Prints "line<i>" on each of `count` lines, ending with a line feed each.
void print_numbered_lines(Terminal &term, int count, int first = 0) {
    for (int i = first; i < first + count; ++i) term.feed("line" + std::to_string(i) + "\r\n");
}

TEST(ScreenModel, SizesAreClampedToOneThroughOneThousand) {
    struct Case {
        unsigned cols, rows, want_cols, want_rows;
    };
    for (const Case c : {Case{0, 0, 1, 1}, Case{5000, 20, 1000, 20}, Case{80, 1001, 80, 1000}}) {
        Terminal term(c.cols, c.rows);
        EXPECT_EQ(term.cols(), c.want_cols);
        EXPECT_EQ(term.rows(), c.want_rows);
        // The swapped sizes put the out-of-range value on the other axis, so resize is tested for
        // the same limits as the constructor.
        term.resize(c.rows, c.cols);
        EXPECT_EQ(term.cols(), c.want_rows);
        EXPECT_EQ(term.rows(), c.want_cols);
    }
}

TEST(ScreenModel, NewTerminalHasEveryRowDirtyAndTabStopsEveryEighthColumn) {
    Terminal term(20, 3);
    // Taking the dirty rows clears them, so the second call finds nothing.
    EXPECT_EQ(term.take_dirty(), (std::vector<unsigned>{0, 1, 2}));
    EXPECT_TRUE(term.take_dirty().empty());
    EXPECT_TRUE(term.tab_stop(0) && term.tab_stop(8) && term.tab_stop(16));
    EXPECT_FALSE(term.tab_stop(1) || term.tab_stop(7) || term.tab_stop(9));
}

TEST(ScreenModel, PendingWrapAtTheLastColumn) {
    Terminal term(5, 2);
    term.feed("abcde");
    EXPECT_EQ(term.cursor_col(), 4u);
    EXPECT_TRUE(term.pending_wrap());
    EXPECT_EQ(term.cursor_row(), 0u);
    // Filling the last column only makes the wrap pending. The row is marked WRAPPED when another
    // character really continues on the next one.
    EXPECT_FALSE(term.screen_row(0)[4].flags & cell_flags::WRAPPED);

    term.feed("f");
    EXPECT_TRUE(term.screen_row(0)[4].flags & cell_flags::WRAPPED);
    EXPECT_EQ(screen_line(term, 1), "f");
    EXPECT_EQ(term.cursor_col(), 1u);

    // With f already in column 0, "ghij" fills the row and leaves a wrap pending; k then wraps at
    // the bottom and pushes "abcde" into history.
    term.feed(
        "ghij"
        "k");  // wraps at the bottom row: scrolls
    EXPECT_EQ(term.scrollback_len(), 1u);
    EXPECT_EQ(history_line(term, 0), "abcde");
    EXPECT_EQ(screen_line(term, 0), "fghij");
    EXPECT_EQ(screen_line(term, 1), "k");
}

TEST(ScreenModel, CarriageReturnCancelsPendingWrap) {
    Terminal term(3, 2);
    // Had the wrap stayed pending after CR, X would have landed on the second row.
    term.feed("abc\rX");
    EXPECT_EQ(screen_line(term, 0), "Xbc");
    EXPECT_EQ(term.cursor_row(), 0u);
}

TEST(ScreenModel, AutowrapOffKeepsOverwritingTheLastColumn) {
    Terminal term(4, 2);
    // From d on, the characters all land in column 3, so only the last one, g, remains.
    term.feed("\x1b[?7labcdefg");
    EXPECT_EQ(screen_line(term, 0), "abcg");
    EXPECT_EQ(screen_line(term, 1), "");
}

TEST(ScreenModel, WideCharacters) {
    {
        Terminal term(4, 2);
        term.feed("ab\xe4\xb8\xad");  // 中 fits in columns 2-3
        EXPECT_EQ(term.screen_row(0)[2].width, 2);
        EXPECT_EQ(term.screen_row(0)[3].width, 0);
        EXPECT_TRUE(term.pending_wrap());
        // The cursor covers both halves from the left one, one cell elsewhere.
        for (const auto [col, cols] : {std::pair{2u, 2u}, {3u, 1u}, {1u, 1u}}) {
            // cursor_to takes the column first. Column 2 holds the left half and covers two cells;
            // column 3, the right half, counts as one.
            term.cursor_to(col, 0);
            EXPECT_EQ(term.cursor_cols(), cols) << col;
        }
    }
    {
        // In the last column: a WRAPPED filler with the pen's background, the character on the next row.
        Terminal term(4, 2);
        term.feed("\x1b[41mabc\xe4\xb8\xad");
        const Cell filler = term.screen_row(0)[3];
        EXPECT_EQ(filler.ch, U' ');
        EXPECT_EQ(filler.flags, cell_flags::WRAPPED);
        EXPECT_EQ(filler.bg, Color::indexed(1));
        EXPECT_EQ(filler.fg, Color{});
        EXPECT_EQ(term.screen_row(1)[0].ch, U'中');
        EXPECT_EQ(term.cursor_col(), 2u);
    }
    {
        Terminal term(4, 2);
        // With autowrap off, a wide character that does not fit in the one column left is dropped,
        // and no filler or second row appears.
        term.feed("\x1b[?7labc\xe4\xb8\xad");
        EXPECT_EQ(screen_line(term, 0), "abc");
        EXPECT_EQ(screen_line(term, 1), "");
    }
    {
        Terminal term(1, 2);
        // On a screen one column wide it could never fit by wrapping, so it is stored as a cell of
        // width 1.
        term.feed("\xe4\xb8\xad");
        EXPECT_EQ(term.screen_row(0)[0].width, 1);
        EXPECT_EQ(term.screen_row(0)[0].ch, U'中');
        EXPECT_EQ(term.cursor_cols(), 1u);
    }
}

TEST(ScreenModel, ZeroWidthAndControlCharactersChangeNothing) {
    Terminal term(10, 2);
    term.feed("e");
    // Clears the mark left by printing e, so that the checks in the loop see only what the
    // zero-width bytes do.
    term.take_dirty();
    for (const char *bytes : {"\xcc\x81", "\xe2\x80\x8d", "\xef\xb8\x8f", "\xc2\x85"}) {
        term.feed(bytes);
        EXPECT_EQ(term.cursor_col(), 1u) << bytes;
        EXPECT_TRUE(term.take_dirty().empty()) << bytes;
    }
    term.feed("\x1b[b");  // the last printed character is still 'e'
    EXPECT_EQ(screen_line(term, 0), "ee");
}

TEST(ScreenModel, HistoryOnlyFromATopAnchoredRegionOfTheMainScreen) {
    struct Case {
        const char *setup;
        const char *bottom;  // moves to the bottom row of the region
        // Lines added by one scroll; the test makes two, which is why it expects twice this
        // number.
        std::size_t history;
    };
    const Case cases[] = {
        {"", "\x1b[24;1H", 1},
        {"\x1b[1;10r", "\x1b[10;1H", 1},
        {"\x1b[3;10r", "\x1b[10;1H", 0},
        {"\x1b[?1049h", "\x1b[24;1H", 0},
        {"\x1b[?1049h\x1b[1;10r", "\x1b[10;1H", 0},
    };
    for (const Case &c : cases) {
        Terminal term(10, 24);
        term.feed("top");
        term.feed(c.setup);
        // Has to come after the setup, because setting a region homes the cursor.
        term.feed(c.bottom);
        term.feed("\n\x1b[S");  // a line feed at the bottom, then one scroll up
        EXPECT_EQ(term.scrollback_len(), 2 * c.history) << c.setup;
    }
}

TEST(ScreenModel, ScrollingWithinARegionLeavesRowsOutsideIt) {
    Terminal term(10, 6);
    for (int i = 0; i < 6; ++i) term.feed("\x1b[" + std::to_string(i + 1) + ";1Hr" + std::to_string(i));
    // The region covers rows 1 to 3 and the cursor is on row 3, so the line feed scrolls there: r1
    // is lost, r2 and r3 move up and row 3 turns blank. r4 and r5 stay.
    term.feed("\x1b[2;4r\x1b[4;1H\n");
    EXPECT_EQ(screen_line(term, 0), "r0");
    EXPECT_EQ(screen_line(term, 1), "r2");
    EXPECT_EQ(screen_line(term, 2), "r3");
    EXPECT_EQ(screen_line(term, 3), "");
    EXPECT_EQ(screen_line(term, 4), "r4");
    EXPECT_EQ(term.cursor_row(), 3u);
    term.take_dirty();
    term.feed("\x1b[2;1H\x1bM");  // reverse index at the region top
    EXPECT_EQ(screen_line(term, 1), "");
    EXPECT_EQ(screen_line(term, 2), "r2");
    EXPECT_EQ(screen_line(term, 5), "r5");
    // Only the rows of the region are marked; rows 0, 4 and 5 need no redraw.
    EXPECT_EQ(term.take_dirty(), (std::vector<unsigned>{1, 2, 3}));
}

TEST(ScreenModel, LinefeedBelowTheRegionStopsAtTheLastRow) {
    Terminal term(10, 6);
    // The cursor starts at row 4, below region rows 0 to 2. The first line feed reaches row 5 and
    // the other two have no effect, so nothing scrolls.
    term.feed("\x1b[1;3r\x1b[5;1H\n\n\n");
    EXPECT_EQ(term.cursor_row(), 5u);
    EXPECT_EQ(term.scrollback_len(), 0u);
}

TEST(ScreenModel, HistoryIsCappedAndReusesEvictedRows) {
    Terminal term(20, 5);
    // Each line ends with a line feed, so the last of the five rows is blank and four hold text.
    // Printing four more lines than the limit therefore fills the history exactly, with nothing
    // evicted yet.
    print_numbered_lines(term, static_cast<int>(Terminal::SCROLLBACK_LIMIT) + 4);
    ASSERT_EQ(term.scrollback_len(), Terminal::SCROLLBACK_LIMIT);
    EXPECT_EQ(history_line(term, 0), "line0");
    print_numbered_lines(term, 1, 20000);
    EXPECT_EQ(term.scrollback_len(), Terminal::SCROLLBACK_LIMIT);
    EXPECT_EQ(history_line(term, 0), "line1");
    // One eviction makes line1 the oldest, so the newest of the 10000 entries is line10000.
    EXPECT_EQ(history_line(term, Terminal::SCROLLBACK_LIMIT - 1), "line10000");
    EXPECT_EQ(screen_line(term, 3), "line20000");
    for (unsigned r = 0; r < term.rows(); ++r) EXPECT_EQ(term.screen_row(r).size(), 20u);

    // At the limit the evicted row's storage becomes the new blank row.
    const Cell *oldest = term.line_at(0)->data();
    term.feed("\r\n");
    EXPECT_EQ(term.screen_row(term.rows() - 1).data(), oldest);
    // The reused storage must not show the text of the evicted row.
    EXPECT_EQ(term.screen_row(term.rows() - 1)[0], Cell{});
}

TEST(ScreenModel, EraseUsesThePenBackgroundAndKeepsHistory) {
    Terminal term(6, 3);
    // Four lines on three rows scroll once, which gives the single history line the erase has to
    // keep.
    term.feed("one\r\ntwo\r\nthree\r\nfour");
    ASSERT_EQ(term.scrollback_len(), 1u);
    term.feed("\x1b[41m\x1b[2J");
    EXPECT_EQ(term.scrollback_len(), 1u);
    for (unsigned r = 0; r < 3; ++r) {
        for (const Cell &cell : term.screen_row(r)) {
            EXPECT_EQ(cell.ch, U' ');
            EXPECT_EQ(cell.bg, Color::indexed(1));
        }
    }
    // Mode 3 clears the history, which mode 2 left alone.
    term.feed("\x1b[3J");
    EXPECT_EQ(term.scrollback_len(), 0u);
}

TEST(ScreenModel, EraseInLineAndDisplayModes) {
    struct Case {
        const char *seq;
        std::vector<std::string> want;
    };
    // Erasing includes the cursor's own cell in both directions: from column 2, "K" leaves "fg"
    // and "1K" leaves "   ij". Display modes treat the cursor row the same way and blank the full
    // rows beyond it. The unknown mode 9 changes nothing.
    const Case cases[] = {
        {"\x1b[K", {"abcde", "fg", "klmno"}},     {"\x1b[1K", {"abcde", "   ij", "klmno"}},
        {"\x1b[2K", {"abcde", "", "klmno"}},      {"\x1b[0J", {"abcde", "fg", ""}},
        {"\x1b[1J", {"", "   ij", "klmno"}},      {"\x1b[2X", {"abcde", "fg  j", "klmno"}},
        {"\x1b[9J", {"abcde", "fghij", "klmno"}},
    };
    for (const Case &c : cases) {
        Terminal term(5, 3);
        // Fifteen letters fill the three rows by wrapping, and the last one only leaves a wrap
        // pending, so nothing scrolls. The cursor ends on the h.
        term.feed("abcdefghijklmno\x1b[2;3H");
        term.feed(c.seq);
        for (unsigned r = 0; r < 3; ++r) EXPECT_EQ(screen_line(term, r), c.want[r]) << c.seq << " row " << r;
    }
}

TEST(ScreenModel, InsertAndDeleteCharactersAndLines) {
    struct Case {
        const char *seq;
        std::vector<std::string> want;
    };
    // The cursor is on the g. Characters pushed past the right edge or lines pushed off the bottom
    // are lost, and counts larger than the space left are cut to it: "5M" removes just the two
    // rows from the cursor down.
    const Case cases[] = {
        {"\x1b[2@", {"abcde", "f  gh", "klmno"}}, {"\x1b[9@", {"abcde", "f", "klmno"}},
        {"\x1b[2P", {"abcde", "fij", "klmno"}},   {"\x1b[L", {"abcde", "", "fghij"}},
        {"\x1b[M", {"abcde", "klmno", ""}},       {"\x1b[5M", {"abcde", "", ""}},
    };
    for (const Case &c : cases) {
        Terminal term(5, 3);
        term.feed("abcdefghijklmno\x1b[2;2H");
        term.feed(c.seq);
        for (unsigned r = 0; r < 3; ++r) EXPECT_EQ(screen_line(term, r), c.want[r]) << c.seq << " row " << r;
    }
}

TEST(ScreenModel, InsertLinesOutsideTheRegionChangesNothing) {
    Terminal term(5, 6);
    term.feed("abcde\x1b[2;3r\x1b[5;4H");
    term.take_dirty();
    term.feed("\x1b[L\x1b[M");
    // The kept column shows that the sequences were ignored entirely, rather than having moved the
    // cursor without shifting lines.
    EXPECT_EQ(term.cursor_col(), 3u);
    EXPECT_TRUE(term.take_dirty().empty());
}

// While the cursor is below the top row the top lines move into the history; then the bottom rows
// go.
TEST(ScreenModel, ShrinkMovesLinesAboveTheCursorIntoHistory) {
    struct Case {
        unsigned cursor_row;
        std::size_t history;
        unsigned new_cursor_row;
        std::string top;
    };
    // Going from 24 to 10 rows removes 14. With the cursor on row 20 all 14 leave at the top and
    // it ends on row 6. With it on row 3 only three can go before it reaches row 0, and the other
    // 11 are cut from the bottom.
    for (const Case c : {Case{20, 14, 6, "r14"}, Case{23, 14, 9, "r14"}, Case{3, 3, 0, "r3"}}) {
        Terminal term(10, 24);
        for (int i = 0; i < 24; ++i) term.feed("\x1b[" + std::to_string(i + 1) + ";1Hr" + std::to_string(i));
        term.feed("\x1b[" + std::to_string(c.cursor_row + 1) + ";1H");
        term.resize(10, 10);
        EXPECT_EQ(term.scrollback_len(), c.history);
        EXPECT_EQ(term.cursor_row(), c.new_cursor_row);
        EXPECT_EQ(screen_line(term, 0), c.top);
        EXPECT_EQ(term.take_dirty().size(), 10u);
    }
}

TEST(ScreenModel, ResizeDoesNotRewrapAndGrowsWithBlanks) {
    Terminal term(10, 3);
    term.feed("0123456789\x1b[1;1H");
    // Narrowing cuts the cells beyond column 3 for good, so widening again brings blanks and not
    // the old digits.
    term.resize(4, 5);
    EXPECT_EQ(screen_line(term, 0), "0123");
    term.resize(10, 5);
    EXPECT_EQ(screen_line(term, 0), "0123");
    EXPECT_EQ(term.screen_row(0)[7], Cell{});
    EXPECT_EQ(term.rows(), 5u);
    EXPECT_EQ(term.scroll_bottom(), 4u);
    term.take_dirty();
    // Resizing to the current size leaves the rows unmarked, so it causes no redraw.
    term.resize(10, 5);
    EXPECT_TRUE(term.take_dirty().empty());
}

TEST(ScreenModel, ResizeResetsTabStops) {
    Terminal term(20, 2);
    // The default stops are cleared and one is set at column 3, so the later checks prove that
    // resize rebuilt the stops at every eighth column.
    term.feed("\x1b[3g\x1b[1;4H\x1bH");
    ASSERT_TRUE(term.tab_stop(3));
    term.resize(30, 2);
    EXPECT_FALSE(term.tab_stop(3));
    EXPECT_TRUE(term.tab_stop(8) && term.tab_stop(24));
}

TEST(ScreenModel, AlternateScreenRestoresMainAcrossAResize) {
    Terminal term(20, 10);
    term.feed("main text\x1b[8;15H\x1b[31m");
    term.feed("\x1b[?1049h");
    EXPECT_TRUE(term.alt_screen());
    EXPECT_EQ(screen_line(term, 0), "");
    EXPECT_EQ(term.cursor_row(), 7u);
    // A second save would replace the main screen's cursor and red pen with those of the alternate
    // screen.
    term.feed("\x1b[0malt text\x1b[?1049h");  // switching on twice saves once
    term.resize(10, 5);
    term.feed("\x1b[?1049l");
    EXPECT_FALSE(term.alt_screen());
    EXPECT_EQ(screen_line(term, 0), "main text");
    // The saved position, row 7 and column 14, lies outside the new 10 by 5 screen and is clamped
    // to its last cell.
    EXPECT_EQ(term.cursor_row(), 4u);
    EXPECT_EQ(term.cursor_col(), 9u);
    EXPECT_EQ(term.pen().fg, Color::indexed(1));
    EXPECT_EQ(term.screen_row(0).size(), 10u);
    // While the alternate screen is on, shrinking cuts the main screen at the bottom. Its first
    // line is still in place and nothing went into history, even though the saved cursor was on
    // row 7.
    EXPECT_EQ(term.scrollback_len(), 0u);

    term.feed("\x1b[?47h");
    EXPECT_EQ(screen_line(term, 0), "");  // every switch starts with a fresh alternate screen
}

TEST(ScreenModel, SaveAndRestoreCursor) {
    Terminal term(10, 5);
    // The literal is split before the 7 and the 8, which would otherwise be read as part of the
    // hex escape.
    term.feed(
        "\x1b[3;4H\x1b[1m\x1b"
        "7\x1b[H\x1b[0m\x1b"
        "8");
    EXPECT_EQ(term.cursor_row(), 2u);
    EXPECT_EQ(term.cursor_col(), 3u);
    EXPECT_EQ(term.pen().flags, cell_flags::BOLD);
    term.feed("\x1b[H\x1b[s\x1b[5;5H\x1b[u");
    EXPECT_EQ(term.cursor_row(), 0u);
    Terminal fresh(10, 5);
    fresh.feed(
        "\x1b[3;3H\x1b"
        "8");  // nothing saved: nothing happens
    EXPECT_EQ(fresh.cursor_row(), 2u);
}

// The character sets go with the saved cursor, as in xterm: line drawing on when the cursor was
// saved is on again after the restore, whatever was selected in between, and so is ASCII.
TEST(ScreenModel, SavedCursorCarriesTheCharacterSets) {
    // Two things have to be restored: which of G0 and G1 is in use, and which set is designated in
    // each. "shift out to G1" changes the first after saving and "G1 designated again" the second;
    // "ASCII saved" checks the opposite direction.
    const struct {
        const char *name, *bytes, *row;
    } cases[] = {
        {"G0 around ESC 7 / ESC 8",
         "A\x1b(0qq\x1b"
         "7\x1b(B\x1b"
         "8qq\x1b(B|",
         "A────|"},
        {"G0 around CSI s / u", "A\x1b(0qq\x1b[s\x1b(B\x1b[uqq\x1b(B|", "A────|"},
        {"shift out to G1",
         "A\x1b)0\x0eqq\x1b"
         "7\x0f\x1b"
         "8qq\x0f|",
         "A────|"},
        {"G1 designated again",
         "A\x1b)0\x0eqq\x1b"
         "7\x1b)B\x1b"
         "8qq\x0f|",
         "A────|"},
        {"ASCII saved",
         "A\x1b"
         "7\x1b(0\x1b)0\x0e\x1b"
         "8qq|",
         "Aqq|"},
    };
    for (const auto &c : cases) {
        Terminal term(20, 3);
        term.feed("\x0f\x1b(B\x1b)B");  // ASCII in G0 and G1, G0 in use
        term.feed(c.bytes);
        EXPECT_EQ(screen_line(term, 0), c.row) << c.name;
    }
}

TEST(ScreenModel, SavedCursorCarriesOriginModeAndLeavingTheAlternateScreenRestoresTheSame) {
    Terminal term(20, 6);
    // Origin mode is switched off between save and restore, so homing to row 1 rather than row 0
    // proves that the restore turned it on again.
    term.feed(
        "\x1b[2;5r\x1b[?6h\x1b"
        "7\x1b[?6l\x1b"
        "8\x1b[H");
    EXPECT_TRUE(term.origin_mode());
    EXPECT_EQ(term.cursor_row(), 1u);  // the region's home

    // A full-screen program that leaves line drawing and origin mode on when it ends.
    Terminal shell(20, 6);
    // Leaving brings back the state saved on entry, so q prints as a letter in the first cell and
    // not as a line.
    shell.feed("\x1b[?1049h\x1b(0\x1b)0\x0e\x1b[2;5r\x1b[?6h\x1b[?1049lq");
    EXPECT_FALSE(shell.origin_mode());
    EXPECT_EQ(screen_line(shell, 0), "q");
}

TEST(ScreenModel, FullResetKeepsTheSizeAndDropsEverythingElse) {
    Terminal term(10, 3);
    // Leaves something of each kind for the reset to drop: a history line, a title, a mode, a pen
    // colour and a reply that has not been taken.
    term.feed("a\r\nb\r\nc\r\nd\x1b]0;t\x07\x1b[?1h\x1b[31m\x1b[c");
    term.feed(
        "\x1b"
        "c");
    EXPECT_EQ(term.cols(), 10u);
    EXPECT_EQ(term.rows(), 3u);
    EXPECT_EQ(term.scrollback_len(), 0u);
    EXPECT_EQ(term.title(), "");
    EXPECT_FALSE(term.app_cursor());
    EXPECT_EQ(term.pen(), Pen{});
    EXPECT_EQ(term.take_replies(), "");
    EXPECT_EQ(screen_line(term, 0), "");
    EXPECT_EQ(term.take_dirty().size(), 3u);
}

TEST(ScreenModel, LineSpaceNumbersHistoryThenScreen) {
    Terminal term(10, 2);
    term.feed("h0\r\nh1\r\ns0\r\ns1");
    ASSERT_EQ(term.scrollback_len(), 2u);
    EXPECT_EQ(history_line(term, 0), "h0");
    EXPECT_EQ(history_line(term, 2), "s0");
    EXPECT_EQ(history_line(term, 3), "s1");
    // Two history lines and two screen rows use numbers 0 to 3, so 4 is past the end and gives a
    // null pointer.
    EXPECT_EQ(term.line_at(4), nullptr);

    term.take_dirty();
    term.feed("\r\ns2");  // a whole-screen scroll marks every row
    EXPECT_EQ(term.take_dirty(), (std::vector<unsigned>{0, 1}));
    // s0 was on the screen and is now in history, yet keeps number 2; numbers shift only once old
    // history lines are evicted.
    EXPECT_EQ(history_line(term, 2), "s0");
    EXPECT_EQ(history_line(term, 3), "s1");
    EXPECT_EQ(history_line(term, 4), "s2");
}

}  // namespace
}  // namespace terminal
