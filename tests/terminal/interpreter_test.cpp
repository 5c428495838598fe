/*
 * Pins down how a byte stream becomes terminal state: characters, cursor moves, pen attributes,
 * modes, replies and titles. Most tests are tables that feed one sequence to a new terminal per
 * row, so that a region, mode or pen from one case cannot leak into the next. Results are read
 * through the public accessors, with screen text compared after trailing blanks are gone. Several
 * cases cut the input between feed calls, because decoder and parser state has to survive from one
 * call to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term_text.h"
#include "terminal/emulator.h"

namespace terminal {
namespace {

using testing::screen_line;

// Keeps the code points rather than UTF-8, and trims only U+0020, so a no-break space at the end
// of a row would still show. Width 0 marks the right half of a wide character, which has no text
// of its own.
std::u32string row_chars(const Terminal &term, unsigned row) {
    std::u32string out;
    for (const Cell &cell : term.screen_row(row)) {
        if (cell.width != 0) out.push_back(cell.ch);
    }
    while (!out.empty() && out.back() == U' ') out.pop_back();
    return out;
}

TEST(Interpreter, Utf8Decoding) {
    struct Case {
        // Fed one by one, so a character may arrive in pieces, even with an empty chunk in
        // between.
        std::vector<std::string> chunks;
        std::u32string want;
    };
    // Adjacent literals stop a hex escape from swallowing a hex digit that follows it: \xc3
    // directly followed by A would be read as the single escape \xc3A.
    const Case cases[] = {
        {{"\xc3", "\xa9"}, U"é"},
        {{"\xe4\xb8", "", "\xad"}, U"中"},
        {{"\xc3"
          "A"},
         U"\uFFFDA"},
        {{"\xed\xa0\x80"}, U"\uFFFD"},      // surrogate
        {{"\xe0\x80\x80"}, U"\uFFFD"},      // overlong
        {{"\xf4\x90\x80\x80"}, U"\uFFFD"},  // above U+10FFFF
        {{"\xc0"}, U"\uFFFD"},
        {{"\xf8"}, U"\uFFFD"},
        {{"\x9b"
          "1m"},
         U"\uFFFD1m"},  // a lone C1 byte is not CSI
        {{"\xc2\x9b"
          "x"},
         U"x"},  // U+009B prints nothing
        {{"\xe4\xb8\x1b[m"
          "z"},
         U"z"},  // ESC abandons the character silently
        {{"\xf0\x9f\x98\x80"}, U"😀"},
    };
    for (const Case &c : cases) {
        Terminal term(20, 2);
        for (const std::string &chunk : c.chunks) term.feed(chunk);
        EXPECT_EQ(row_chars(term, 0), c.want) << c.chunks[0];
    }
}

TEST(Interpreter, C0Controls) {
    Terminal term(20, 3);
    term.feed("ab\ncd");
    EXPECT_EQ(screen_line(term, 1), "  cd");  // LF keeps the column
    // The cursor stands at column 4, two backspaces take it to column 2, and X replaces the c. BEL
    // and 0x01 leave no trace on the row.
    term.feed("\b\bX\x07\x01");
    EXPECT_EQ(screen_line(term, 1), "  Xd");
    // The first tab goes from 0 to 8, where T prints. From column 9 the next tabs reach 16, then
    // 19, and the third stays at 19.
    term.feed("\r\tT\t\t\tU");
    EXPECT_EQ(term.screen_row(1)[8].ch, U'T');
    EXPECT_EQ(term.screen_row(1)[19].ch, U'U');  // tabs beyond the last stop stop at the last column
    // VT and FF act as line feeds: the first moves from row 1 to row 2, and the second is already
    // on the bottom row, so the cursor stays there.
    term.feed("\x0b\x0c");
    EXPECT_EQ(term.cursor_row(), 2u);
}

TEST(Interpreter, CursorMovement) {
    struct Case {
        const char *seq;
        unsigned row, col;
    };
    // Sequences count from 1 and the expected positions from 0, so 5;10 becomes row 4, column 9. A
    // missing parameter counts as 1, as in ";5H". Two forward tabs from column 9 pass the stop at
    // 16 and end at 24.
    const Case cases[] = {
        {"\x1b[5;10H", 4, 9},
        {"\x1b[;5H", 0, 4},
        {"\x1b[99;99H", 23, 79},
        {"\x1b[10;10H\x1b[3A", 6, 9},
        {"\x1b[10;10H\x1b[3B\x1b[2e", 14, 9},
        {"\x1b[10;10H\x1b[5C\x1b[a", 9, 15},
        {"\x1b[10;10H\x1b[50D", 9, 0},
        {"\x1b[10;10H\x1b[2E", 11, 0},
        {"\x1b[10;10H\x1b[20F", 0, 0},
        {"\x1b[10;10H\x1b[33G", 9, 32},
        {"\x1b[10;10H\x1b[7`", 9, 6},
        {"\x1b[10;10H\x1b[4d", 3, 9},
        {"\x1b[10;10H\x1b[2I", 9, 24},
        {"\x1b[5;10r\x1b[7;1H\x1b[9A", 4, 0},     // stops at the region top
        {"\x1b[5;10r\x1b[2;1H\x1b[9A", 0, 0},     // above the region: stops at row 0
        {"\x1b[5;10r\x1b[7;1H\x1b[9B", 9, 0},     // stops at the region bottom
        {"\x1b[5;10r\x1b[12;1H\x1b[99B", 23, 0},  // below it: stops at the last row
        {"\x1b[5;10r\x1b[7;1H\x1b[99E", 23, 0},   // E ignores the region
        {"\x1b[5;10r", 0, 0},                     // setting a region homes the cursor
        {"\x1b[5;10r\x1b[?6h\x1b[1;1H", 4, 0},    // origin mode
        {"\x1b[5;10r\x1b[?6h\x1b[20;1H", 9, 0},
        {"\x1b[5;10r\x1b[?6h\x1b[?6l", 0, 0},
    };
    for (const Case &c : cases) {
        Terminal term(80, 24);
        term.feed(c.seq);
        EXPECT_EQ(term.cursor_row(), c.row) << c.seq;
        EXPECT_EQ(term.cursor_col(), c.col) << c.seq;
    }
}

TEST(Interpreter, ScrollRegionBounds) {
    struct Case {
        const char *seq;
        unsigned top, bottom;
    };
    // The bottom is clamped to the last row and defaults to it when left out, so "5r" gives rows 4
    // to 23. The reversed pair 10;5 leaves the full screen as the region.
    for (const Case c : {Case{"\x1b[1;100r", 0, 23}, Case{"\x1b[5;10r", 4, 9}, Case{"\x1b[10;5r", 0, 23},
                         Case{"\x1b[5r", 4, 23}, Case{"\x1b[5;10r\x1b[r", 0, 23}}) {
        Terminal term(80, 24);
        term.feed("\x1b[3;3H");
        term.feed(c.seq);
        EXPECT_EQ(term.scroll_top(), c.top) << c.seq;
        EXPECT_EQ(term.scroll_bottom(), c.bottom) << c.seq;
    }
}

TEST(Interpreter, RepliesByteForByte) {
    struct Case {
        const char *seq;
        std::string reply;
    };
    // Device attributes are answered only for a missing or zero parameter in the plain form, while
    // the ">" form answers whatever the parameters. Cursor reports count from 1 and, in origin
    // mode, from the region's top: home in region 6 to 20 reports 1;1, not 6;1.
    const Case cases[] = {
        {"\x1b[c", "\x1b[?62;c"},
        {"\x1b[0c", "\x1b[?62;c"},
        {"\x1b[1c", ""},
        {"\x1b[>c", "\x1b[>0;0;0c"},
        {"\x1b[>1;2c", "\x1b[>0;0;0c"},
        {"\x1b[5n", "\x1b[0n"},
        {"\x1b[n", ""},
        {"\x1b[4;8H\x1b[6n", "\x1b[4;8R"},
        {"\x1b[6;20r\x1b[?6h\x1b[1;1H\x1b[6n", "\x1b[1;1R"},
        {"\x1b[c\x1b[5n", "\x1b[?62;c\x1b[0n"},
        {"\x1b[=c\x1b[?c\x1b[!c", ""},
    };
    for (const Case &c : cases) {
        Terminal term(80, 24);
        term.feed(c.seq);
        EXPECT_EQ(term.take_replies(), c.reply) << c.seq;
        // Taking the replies also empties the buffer, so an answer is not sent twice.
        EXPECT_EQ(term.take_replies(), "");
    }
}

TEST(Interpreter, SgrAttributes) {
    using namespace cell_flags;
    struct Case {
        const char *seq;
        std::uint8_t flags;
    };
    // Code 22 clears both BOLD and DIM. Codes 5, 6, 8 and 21 set no flag and must not disturb the
    // BOLD set by the same sequence. A 38 without a colour form after it does not swallow the 1
    // that follows.
    const Case cases[] = {
        {"\x1b[1;2;3;4;7;9m", BOLD | DIM | ITALIC | UNDERLINE | INVERSE | STRIKE},
        {"\x1b[1;2;3;4;7;9;22;23;24;27;29m", 0},
        {"\x1b[1m\x1b[m", 0},
        {"\x1b[1;5;6;8;21m", BOLD},
        {"\x1b[4:3m", UNDERLINE},  // a sub-parameter belongs to its code
        {"\x1b[4m\x1b[4:0m", 0},   // 4:0 is underline off
        {"\x1b[58:2::1:2:3m", 0},  // unknown code: its sub-parameters are skipped
        {"\x1b[58:2::1:2:3;1m", BOLD},
        {"\x1b[38;1m", BOLD},
    };
    for (const Case &c : cases) {
        Terminal term(80, 2);
        term.feed(c.seq);
        EXPECT_EQ(term.pen().flags, c.flags) << c.seq;
    }
}

TEST(Interpreter, SgrColours) {
    struct Case {
        const char *seq;
        Color fg, bg;
    };
    // Components and indexes above 255 are clamped. The colon form may carry a colour space field,
    // empty or filled, before the three components, or leave it out. An incomplete colour changes
    // nothing, and in "38:2:1;41" the 41 still applies because the sub-parameters end at the
    // semicolon.
    const Case cases[] = {
        {"\x1b[31;42m", Color::indexed(1), Color::indexed(2)},
        {"\x1b[97;104m", Color::indexed(15), Color::indexed(12)},
        {"\x1b[31;42;39;49m", {}, {}},
        {"\x1b[38;5;196m", Color::indexed(196), {}},
        {"\x1b[38;5;300m", Color::indexed(255), {}},
        {"\x1b[38:5:196m", Color::indexed(196), {}},
        {"\x1b[48;2;10;20;30m", {}, Color::rgb(10, 20, 30)},
        {"\x1b[38;2;10;20;30m", Color::rgb(10, 20, 30), {}},
        {"\x1b[38:2::10:20:30m", Color::rgb(10, 20, 30), {}},
        {"\x1b[38:2:0:10:20:30m", Color::rgb(10, 20, 30), {}},
        {"\x1b[38:2:10:20:30m", Color::rgb(10, 20, 30), {}},
        {"\x1b[38;2;999;20;30m", Color::rgb(255, 20, 30), {}},
        // Semicolon form: always red, green, blue; the 30 after them is an ordinary code.
        {"\x1b[38;2;0;10;20;30m", Color::indexed(0), {}},
        {"\x1b[38;2;0;10;20;42m", Color::rgb(0, 10, 20), Color::indexed(2)},
        {"\x1b[38;2;1;2m", {}, {}},
        {"\x1b[38;5m", {}, {}},
        {"\x1b[38m", {}, {}},
        {"\x1b[38:2:1;41m", {}, Color::indexed(1)},
    };
    for (const Case &c : cases) {
        Terminal term(80, 2);
        term.feed(c.seq);
        EXPECT_EQ(term.pen().fg, c.fg) << c.seq;
        EXPECT_EQ(term.pen().bg, c.bg) << c.seq;
    }
}

TEST(Interpreter, ParameterLimits) {
    Terminal term(80, 24);
    std::string seventeen = "\x1b[";
    for (int i = 0; i < 16; ++i) seventeen += "1;";
    // Sixteen ones fill the parameter list, so the 31 has no place. The ones that were kept still
    // apply, giving BOLD with the default foreground.
    term.feed(seventeen + "31m");  // the 17th value is dropped
    EXPECT_EQ(term.pen().flags, cell_flags::BOLD);
    EXPECT_EQ(term.pen().fg, Color{});

    Terminal rejected(80, 24);
    // With 34 separators the sequence is rejected as a whole rather than shortened, so the final 1
    // sets no BOLD. It is still consumed up to its m, and only the X prints.
    rejected.feed("\x1b[" + std::string(17 * 2, ';').substr(0, 34) + "1mX");
    EXPECT_EQ(rejected.pen().flags, 0);
    EXPECT_EQ(screen_line(rejected, 0), "X");

    Terminal big(80, 24);
    // The huge row saturates and is then clamped to row 23 instead of wrapping round to a small
    // number; the column after it is read as usual.
    big.feed("\x1b[99999999999999999999;5H");
    EXPECT_EQ(big.cursor_row(), 23u);
    EXPECT_EQ(big.cursor_col(), 4u);
}

TEST(Interpreter, MalformedCsiIsConsumed) {
    struct Case {
        const char *seq;
        std::string line;
    };
    // A rejected or unknown sequence is swallowed through its final byte, so none of its
    // characters reach the screen. Repeat copies the last printed character, which makes "a" with
    // a count of 2 into "aaa"; with nothing printed before it, it does nothing.
    const Case cases[] = {
        {"\x1b[1?2Hx", "x"},    // misplaced marker rejects the sequence
        {"\x1b[1\x01Hx", "x"},  // a control inside rejects it without being executed
        {"\x1b[1\x80Hx", "x"}, {"\x1b[4hab\x1b[1;1Hc", "cb"},  // insert mode does not exist
        {"\x1b[1 qx", "x"},    {"\x1b[?1;2$px", "x"},         {"a\x1b[2bx", "aaax"}, {"\x1b[3bx", "x"},
    };
    for (const Case &c : cases) {
        Terminal term(20, 2);
        term.feed(c.seq);
        EXPECT_EQ(screen_line(term, 0), c.line) << c.seq;
    }
}

TEST(Interpreter, RepeatIsBoundedByTheScreen) {
    Terminal term(4, 2);
    term.feed("x\x1b[65535b");
    // At most cols x rows repeats: 8 more after the first x.
    EXPECT_EQ(term.scrollback_len(), 1u);
    // Nine x in all: eight fill both rows, and the ninth wraps at the bottom, scrolls the first
    // row into history and stands alone on the last row.
    EXPECT_EQ(screen_line(term, 0), "xxxx");
    EXPECT_EQ(screen_line(term, 1), "x");
}

TEST(Interpreter, Modes) {
    Terminal term(80, 24);
    // Mode 1006 selects the report format and is kept apart from the tracking mode, so setting
    // 1002 after it leaves both in force.
    term.feed("\x1b[?1;25l\x1b[?1h\x1b[?2004h\x1b[?1006h\x1b[?1002h");
    EXPECT_TRUE(term.app_cursor());
    EXPECT_FALSE(term.cursor_visible());
    EXPECT_TRUE(term.bracketed_paste());
    EXPECT_TRUE(term.sgr_mouse());
    EXPECT_EQ(term.mouse_mode(), 1002);
    // Resetting 1000 ends tracking even though 1002 was the mode that had been set.
    term.feed("\x1b[?1000l");
    EXPECT_EQ(term.mouse_mode(), 0);
    term.feed("\x1b[?1003;1049h");
    EXPECT_EQ(term.mouse_mode(), 1003);
    EXPECT_TRUE(term.alt_screen());
    term.feed("\x1b[?1049l\x1b[?12;1004;1005h");
    EXPECT_FALSE(term.alt_screen());
}

TEST(Interpreter, WindowTitle) {
    struct Case {
        std::vector<std::string> chunks;
        std::string title;
    };
    // Codes 0, 1 and 2 set the title, ended by BEL, 0x9C or ESC \. CAN and SUB abandon the string.
    // Control characters inside it are dropped, and an invalid byte becomes U+FFFD. Code 0 without
    // a semicolon sets an empty title, while other codes or a missing one leave the old title
    // alone.
    const Case cases[] = {
        {{"\x1b]0;title\x07"}, "title"},
        {{"\x1b]2;title\x9c"}, "title"},
        {{"\x1b]1;title\x1b\\"}, "title"},
        {{"\x1b]2;ti", "tle\x07"}, "title"},
        {{"\x1b]2;title\x18"}, "old"},
        {{"\x1b]2;title\x1a"}, "old"},
        {{"\x1b]0;\xc3\x9c"
          "ber\x07"},
         "Über"},  // 0x9C inside UTF-8 does not end the string
        {{"\x1b]0;\xc3",
          "\x9c"
          "ber\x9c"},
         "Über"},
        {{"\x1b]0;a\tb\x01"
          "c\x07"},
         "abc"},
        {{"\x1b]0;\xff\x07"}, "\xef\xbf\xbd"},
        {{"\x1b]0\x07"}, ""},
        {{"\x1b]10;x\x07"}, "old"},
        {{"\x1b];x\x07"}, "old"},
        {{"\x1b]\x07"}, "old"},
        {{"\x1b]52;c;eA==\x07"}, "old"},
    };
    for (const Case &c : cases) {
        Terminal term(20, 2);
        // Starting from a known title lets a row tell "left unchanged" from "set to empty".
        term.feed("\x1b]0;old\x07");
        for (const std::string &chunk : c.chunks) term.feed(chunk);
        EXPECT_EQ(term.title(), c.title) << c.chunks[0];
        EXPECT_EQ(screen_line(term, 0), "") << c.chunks[0];
    }
}

TEST(Interpreter, TitleIsCutAt256CharactersAndOscAt4096Bytes) {
    Terminal term(20, 2);
    term.feed("\x1b]2;" + std::string(300, 'a') + "\x07");
    EXPECT_EQ(term.title(), std::string(256, 'a'));
    // The string is longer than the 4096 bytes kept, yet the kept part still sets the title.
    term.feed("\x1b]2;" + std::string(5000, 'b') + "\x07");
    EXPECT_EQ(term.title(), std::string(256, 'b'));
    // Bytes past the limit are discarded but still belong to the string, so X is swallowed and
    // only the d after BEL prints.
    term.feed("\x1b]2;" + std::string(10000, 'c') +
              "X\x07"
              "d");
    EXPECT_EQ(screen_line(term, 0), "d");
}

TEST(Interpreter, IgnoredStringsAreSwallowed) {
    // In the fourth string the first 0x9C completes a UTF-8 character and the second one ends the
    // string. In the last, ESC [ ends the string without a terminator and is then run as an
    // ordinary sequence.
    for (const char *seq : {"\x1bPq#0;1;2\x1b\\ok", "\x1b_apc\x07ok", "\x1b^pm\x9cok", "\x1bXs\xc3\x9c\x9cok",
                            "\x1bP\x1b[31mok"}) {
        Terminal term(20, 2);
        term.feed(seq);
        EXPECT_EQ(screen_line(term, 0), "ok") << seq;
    }
}

TEST(Interpreter, DecSpecialGraphics) {
    Terminal term(40, 3);
    term.feed("\x1b(0lqkx~\x1b(Blqk");
    EXPECT_EQ(screen_line(term, 0), "┌─┐│·lqk");
    // ESC ) 0 changes G1 only, so the a still prints as a letter. Shift out (0x0E) brings G1 into
    // use for q, j and _, and shift in (0x0F) goes back to G0.
    term.feed("\r\n\x1b)0a\x0eqj_\x0fq");
    EXPECT_EQ(row_chars(term, 1), U"a─┘\u00a0q");
    // Line drawing is left on in G0 when the reset arrives; without the reset of the character
    // sets the q would print as a line.
    term.feed(
        "\r\n\x1b(0\x1b"
        "cq");  // reset returns to ASCII
    EXPECT_EQ(screen_line(term, 0), "q");
}

TEST(Interpreter, EscapeDispatch) {
    Terminal term(20, 4);
    // Index moves down and keeps column 2 for c, next line goes to column 0 for d, and reverse
    // index goes back up at column 1 for e, hence " ec".
    term.feed(
        "ab\x1b"
        "Dc\x1b"
        "Ed\x1bMe");
    EXPECT_EQ(screen_line(term, 0), "ab");
    EXPECT_EQ(screen_line(term, 1), " ec");
    EXPECT_EQ(screen_line(term, 2), "d");
    // Every tab stop is cleared before one is set at column 5, so a tab from column 0 can only
    // stop there.
    term.feed("\x1b[3g\r\x1b[5C\x1bH\r\t");
    EXPECT_EQ(term.cursor_col(), 5u);
    term.feed("\x1b(Ax\x1b#8y");  // unsupported designations and DECALN are consumed
    EXPECT_EQ(screen_line(term, 1), " ec  xy");
}

TEST(Interpreter, SequencesSplitAtEveryByte) {
    const std::string stream =
        "\x1b[1;31mred\x1b[0m \xe4\xb8\xad\x1b]0;t\xc3\x9c\x07\x1b[2;5H\x1b[38:2::1:2:3mz\x1b[6n";
    Terminal whole(20, 3);
    whole.feed(stream);
    Terminal split(20, 3);
    // One byte per call puts a cut inside the UTF-8 characters, the CSI parameters and the title,
    // and the outcome must match the single feed.
    for (char ch : stream) split.feed(std::string(1, ch));
    for (unsigned r = 0; r < 3; ++r) EXPECT_EQ(whole.screen_row(r), split.screen_row(r));
    EXPECT_EQ(whole.title(), split.title());
    EXPECT_EQ(whole.take_replies(), split.take_replies());
    EXPECT_EQ(split.title(), "tÜ");
}

}  // namespace
}  // namespace terminal
