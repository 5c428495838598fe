// Screens drawn by real programs, recorded at 80x24 with TERM=xterm-256color by
// scripts/capture_terminal.py.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "term_text.h"
#include "terminal/emulator.h"

namespace terminal {
namespace {

using testing::read_capture;
using testing::screen_line;

// One row to check, counted from 0, so 23 is the last row of the 24-row screen. The whole row has
// to equal `text`, so an empty `text` demands a blank row.
struct Expected {
    unsigned row;
    std::string text;  // the row's text, trailing blanks removed
};

// What one capture must leave on the screen once all its bytes are fed. Only the rows listed in
// `rows` are compared; a change in another row goes unnoticed.
struct CaptureCase {
    const char *file;
    bool alt_screen;
    unsigned cursor_row, cursor_col;
    std::vector<Expected> rows;
};

// `count` is a number of copies, not of bytes or columns: "─" is one column but three bytes in
// UTF-8, which is why std::string's own fill constructor cannot build these rows. A count of zero
// or less gives an empty string.
std::string repeat(const std::string &piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

// Streamed into the row check below, where gtest evaluates it only on failure, so passing rows
// don't pay for it.
std::string dump(const Terminal &term) {
    std::string out;
    for (unsigned r = 0; r < term.rows(); ++r) out += std::to_string(r) + "|" + screen_line(term, r) + "\n";
    return out;
}

TEST(CapturedPrograms, ScreensMatch) {
    const std::string panel_top =
        "┌<─ ~ ────────────────────────────.[^]>┐┌<─ ~ ────────────────────────────.[^]>┐";
    const std::string panel_bottom =
        "└────────────────── 235G / 252G (93%) ─┘└────────────────── 235G / 252G (93%) ─┘";
    // Two panels side by side, each 1 + 38 + 1 = 40 columns, fill the 80-column row.
    const std::string panel_split = repeat("├" + repeat("─", 38) + "┤", 2);
    const std::string mc_keys =
        " 1Help   2Menu   3View   4Edit   5Copy   6RenMov 7Mkdir  8Delete 9PullDn10Quit";
    // Cursor positions are counted from 0 too: in tmux_acs.bin the divider stands in column 40 and
    // the cursor at 41, just right of it.
    const CaptureCase cases[] = {
        {"ls_color.bin",
         false,
         5,
         0,
         {{0, "-rwxr-xr-x 1 root root   34  notes.txt"}, {3, "dir1:"}, {4, "total 0"}}},
        {"vim.bin",
         true,
         3,
         13,
         {{0, "alpha beta"},
          {1, "        gamma"},
          {2, "wide: 中文字"},
          {3, "written by vim"},
          {4, "~"},
          {22, "~"}}},
        {"mc.bin", true, 22, 2, {{1, panel_top}, {18, panel_split}, {20, panel_bottom}, {23, mc_keys}}},
        {"mc_acs.bin", true, 22, 2, {{1, panel_top}, {18, panel_split}, {20, panel_bottom}, {23, mc_keys}}},
        {"tmux.bin",
         true,
         12,
         0,
         {{11, repeat("─", 80)},
          {23, "[0] 0:bash*                                                 \"vm\" 19:48 15-Dec-26"}}},
        {"tmux_acs.bin", true, 0, 41, {{0, std::string(40, ' ') + "│"}, {22, std::string(40, ' ') + "│"}}},
        {"htop.bin",
         true,
         23,
         79,
         {{9, "  [Main] [I/O]"},
          {23, "F1Help  F2Setup F3SearchF4FilterF5Tree  F6SortByF7Nice -F8Nice +F9Kill  F10Quit"}}},
        {"top.bin", false, 23, 79, {{5, ""}}},
    };
    for (const CaptureCase &c : cases) {
        const std::string bytes = read_capture(c.file);
        // An assertion, unlike the expectations below, ends the whole test, so the captures after
        // an empty one are not checked.
        ASSERT_FALSE(bytes.empty()) << c.file;
        Terminal term(80, 24);
        term.feed(bytes);
        EXPECT_EQ(term.alt_screen(), c.alt_screen) << c.file;
        EXPECT_EQ(term.cursor_row(), c.cursor_row) << c.file;
        EXPECT_EQ(term.cursor_col(), c.cursor_col) << c.file;
        for (const Expected &e : c.rows) {
            EXPECT_EQ(screen_line(term, e.row), e.text) << c.file << " row " << e.row << "\n" << dump(term);
        }
    }
}

TEST(CapturedPrograms, AttributesAndWideCells) {
    {
        Terminal term(80, 24);
        term.feed(read_capture("ls_color.bin"));
        // In "-rwxr-xr-x 1 root root   34  notes.txt" the name takes columns 29 to 37.
        const Cell name = term.screen_row(0)[29];  // notes.txt: executable, bold green
        EXPECT_EQ(name.ch, U'n');
        EXPECT_EQ(name.fg, Color::indexed(2));
        EXPECT_EQ(name.flags, cell_flags::BOLD);
        // Column 38 is the first cell past the name, where the colour must have ended.
        EXPECT_EQ(term.screen_row(0)[38].fg, Color{});
    }
    {
        Terminal term(80, 24);
        term.feed(read_capture("vim.bin"));
        // "wide: " fills columns 0 to 5, so the first wide character has its left half in 6, which
        // carries the width 2, and its right half in 7, with width 0.
        EXPECT_EQ(term.screen_row(2)[6].width, 2);
        EXPECT_EQ(term.screen_row(2)[7].width, 0);
        EXPECT_EQ(term.screen_row(4)[0].fg, Color::indexed(12));  // the filler '~' lines
        EXPECT_FALSE(term.take_replies().empty());  // vim asks for cursor position and attributes
    }
    {
        Terminal term(80, 24);
        term.feed(read_capture("htop.bin"));
        const Cell key_label = term.screen_row(23)[2];  // "Help" on cyan
        EXPECT_EQ(key_label.fg, Color::indexed(0));
        EXPECT_EQ(key_label.bg, Color::indexed(6));
    }
    {
        Terminal term(80, 24);
        term.feed(read_capture("top.bin"));
        EXPECT_EQ(screen_line(term, 0).substr(0, 6), "top - ");
        EXPECT_NE(screen_line(term, 6).find("PID USER"), std::string::npos);
    }
}

TEST(CapturedPrograms, ChunkBoundariesDoNotMatter) {
    for (const char *file : {"vim.bin", "mc_acs.bin", "htop.bin", "tmux_acs.bin"}) {
        const std::string bytes = read_capture(file);
        Terminal whole(80, 24);
        whole.feed(bytes);
        Terminal chunked(80, 24);
        // Seven bytes are two three-byte characters and one byte more, so in a run of such
        // characters the cuts also fall inside them. The last chunk may be shorter, as substr
        // stops at the end.
        for (std::size_t i = 0; i < bytes.size(); i += 7) chunked.feed(std::string_view(bytes).substr(i, 7));
        for (unsigned r = 0; r < 24; ++r)
            EXPECT_EQ(whole.screen_row(r), chunked.screen_row(r)) << file << " row " << r;
        EXPECT_EQ(whole.cursor_row(), chunked.cursor_row());
        EXPECT_EQ(whole.cursor_col(), chunked.cursor_col());
    }
}

}  // namespace
}  // namespace terminal
