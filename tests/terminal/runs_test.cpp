/*
 * Checks how a row of cells is turned into styled text runs, and how a recycler keeps displayed
 * items matched to rows. The first half builds one-row terminals and compares text, columns,
 * colours and hashes. The second half feeds successive sets of rows to a recycler and inspects its
 * plan: which items moved and which had to change. The shared rule is that an item's content
 * equals that of the row it stands for.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "terminal/emulator.h"
#include "terminal/recycle.h"
#include "terminal/render.h"

namespace terminal {
namespace {

// The terminal has a single row, so input longer than cols would scroll and only its end would be
// seen.
RunList runs_of(std::string_view bytes, unsigned cols = 10) {
    Terminal term(cols, 1);
    term.feed(bytes);
    return row_runs(term.screen_row(0), DEFAULT_FG, DEFAULT_BG);
}

TEST(RowRuns, PlainTextGivesOneRunPerWordAndSkipsBlanks) {
    const RunList runs = runs_of("a  b");
    ASSERT_EQ(runs.size(), 2u);
    // The fields run text, first column, width in columns, foreground, background, then bold,
    // italic, underline and strike. A nullopt background means the default one, which needs no
    // fill.
    EXPECT_EQ(runs[0], (terminal::Run{"a", 0, 1, DEFAULT_FG, std::nullopt}));
    EXPECT_EQ(runs[1], (terminal::Run{"b", 3, 1, DEFAULT_FG, std::nullopt}));
    EXPECT_TRUE(runs_of("").empty());
    EXPECT_TRUE(runs_of("     ").empty());
}

TEST(RowRuns, BackgroundsUnderlinesAndInverse) {
    const Rgb red = indexed_rgb(1);
    const RunList bg = runs_of("\x1b[41m   ");
    ASSERT_EQ(bg.size(), 1u);
    EXPECT_EQ(bg[0], (terminal::Run{"   ", 0, 3, DEFAULT_FG, red}));

    // A plain blank yields no run, but an underlined one must, because its line is visible.
    const RunList underline = runs_of("a\x1b[4m \x1b[24mb");
    ASSERT_EQ(underline.size(), 3u);
    EXPECT_EQ(underline[1], (terminal::Run{" ", 1, 1, DEFAULT_FG, std::nullopt, false, false, true}));

    // Inverse swaps the resolved colours, so even a blank with default colours gets a filled
    // background.
    const RunList inverse = runs_of("\x1b[7m ");
    ASSERT_EQ(inverse.size(), 1u);
    EXPECT_EQ(inverse[0].fg, (Rgb{0x1E, 0x1E, 0x1E}));
    EXPECT_EQ(inverse[0].bg, (Rgb{0xD4, 0xD4, 0xD4}));

    const RunList styled = runs_of("\x1b[1;3;9;7;2;31;42mx");  // inverse: no dim mix
    ASSERT_EQ(styled.size(), 1u);
    EXPECT_EQ(styled[0], (terminal::Run{"x", 0, 1, indexed_rgb(2), indexed_rgb(1), true, true, false, true}));
}

TEST(RowRuns, DimMixesWithTheDefaultBackground) {
    // The second SGR only adds a background, so dim and red carry over to the y and both
    // foregrounds must come out equal.
    const RunList runs = runs_of("\x1b[2;31mx\x1b[44my");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].fg, (Rgb{117, 39, 39}));
    EXPECT_EQ(runs[1].fg, (Rgb{117, 39, 39}));  // not mixed with the cell's own background
    EXPECT_EQ(runs[1].bg, indexed_rgb(4));
}

TEST(RowRuns, WideAndNarrowCharactersShareARun) {
    const RunList runs = runs_of(
        "\xe4\xb8\xad"
        "a");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "中a");
    // The wide character takes two columns and the a one, so cols is 3 although the text has two
    // characters.
    EXPECT_EQ(runs[0].cols, 3u);

    // A stray right half (its left half overwritten) starts a new run at the next cell.
    const RunList broken = runs_of(
        "\xe4\xb8\xad"
        "b\x1b[1;1Hx");
    ASSERT_EQ(broken.size(), 2u);
    EXPECT_EQ(broken[0], (terminal::Run{"x", 0, 1, DEFAULT_FG, std::nullopt}));
    EXPECT_EQ(broken[1], (terminal::Run{"b", 2, 1, DEFAULT_FG, std::nullopt}));
}

TEST(RowRuns, IndexedPalette) {
    struct Case {
        std::uint8_t index;
        Rgb rgb;
    };
    // Indexes 16 to 231 form a 6x6x6 cube with levels 0, 95, 135, 175, 215 and 255. 110 - 16 = 94
    // = 2*36 + 3*6 + 4, which gives 135, 175, 215. From 232 on, grey is 8 + 10 * (index - 232), so
    // 255 gives 238.
    for (const Case c : {Case{0, {0, 0, 0}}, Case{9, {0xF1, 0x4C, 0x4C}}, Case{16, {0, 0, 0}},
                         Case{21, {0, 0, 255}}, Case{196, {255, 0, 0}}, Case{110, {135, 175, 215}},
                         Case{231, {255, 255, 255}}, Case{232, {8, 8, 8}}, Case{255, {238, 238, 238}}}) {
        EXPECT_EQ(indexed_rgb(c.index), c.rgb) << int(c.index);
    }
    EXPECT_EQ(resolve(Color::rgb(1, 2, 3), DEFAULT_FG), (Rgb{1, 2, 3}));
    EXPECT_EQ(resolve(Color{}, DEFAULT_BG), DEFAULT_BG);
}

TEST(RowRuns, HashCoversEveryField) {
    const terminal::Run base{"ab", 1, 2, {1, 2, 3}, std::nullopt};
    // Entry 0 stays equal to base and the others differ from it in one field.
    std::vector<terminal::Run> variants(9, base);
    variants[1].text = "ac";
    variants[2].col = 2;
    variants[3].cols = 3;
    variants[4].fg = {1, 2, 4};
    // Black is a set background, so it must hash differently from no background.
    variants[5].bg = Rgb{0, 0, 0};
    variants[6].bold = true;
    variants[7].underline = true;
    variants[8].strike = true;
    for (std::size_t i = 1; i < variants.size(); ++i) {
        EXPECT_NE(hash_of({variants[0]}), hash_of({variants[i]})) << i;
    }
    EXPECT_EQ(hash_of({base}), hash_of({terminal::Run(base)}));
}

using RunRecycler = Recycler<RunList>;

std::vector<RunList> rows_of(const Terminal &term) {
    std::vector<RunList> rows;
    for (unsigned r = 0; r < term.rows(); ++r)
        rows.push_back(row_runs(term.screen_row(r), DEFAULT_FG, DEFAULT_BG));
    return rows;
}

// If looking up the row of an item and then the item of that row returns the same item throughout,
// no two items share a row.
void expect_invariant(const RunRecycler &recycler, const std::vector<RunList> &rows) {
    for (std::size_t s = 0; s < recycler.count(); ++s) {
        EXPECT_EQ(recycler.item_of_row(recycler.row_of_item(s)), s);
        EXPECT_EQ(recycler.item(s), rows[recycler.row_of_item(s)]);
    }
}

TEST(Recycler, SameRowsGiveNoWork) {
    Terminal term(10, 4);
    term.feed("a\r\nb\r\nc\r\nd");
    RunRecycler recycler(4, {});
    const auto rows = rows_of(term);
    const auto first = recycler.update(rows);
    // The items start out empty, so four rows with text change all four in place and nothing has
    // to move.
    EXPECT_EQ(first.changed.size(), 4u);
    EXPECT_TRUE(first.moves.empty());
    const auto second = recycler.update(rows);
    EXPECT_TRUE(second.changed.empty());
    EXPECT_TRUE(second.moves.empty());
}

TEST(Recycler, ScrollByOneLineMovesEverySlotAndChangesOne) {
    Terminal term(10, 4);
    term.feed("a\r\nb\r\nc\r\nd");
    RunRecycler recycler(4, {});
    recycler.update(rows_of(term));
    // The item showing "a" loses its row in the scroll. It should be the one refilled with "e" and
    // sent to row 3, while b, c and d keep their content and move up.
    const std::size_t old_top_slot = recycler.item_of_row(0);
    term.feed("\r\ne");
    const auto rows = rows_of(term);
    const auto plan = recycler.update(rows);
    EXPECT_EQ(plan.moves.size(), 4u);
    ASSERT_EQ(plan.changed.size(), 1u);
    EXPECT_EQ(plan.changed[0], old_top_slot);
    EXPECT_EQ(recycler.row_of_item(old_top_slot), 3u);
    expect_invariant(recycler, rows);
}

TEST(Recycler, WrongRowCountIsRefused) {
    RunRecycler recycler(3, {});
    const std::vector<RunList> rows(2);
    const auto plan = recycler.update(rows);
    EXPECT_TRUE(plan.moves.empty() && plan.changed.empty());
}

TEST(Recycler, InvariantHoldsUnderRandomUpdates) {
    std::mt19937 rng(1234);
    // With so few different rows, duplicates and empty rows turn up often, which tests the
    // matching of equal content.
    const std::vector<RunList> pool = {
        {}, runs_of("a"), runs_of("b"), runs_of("a b"), runs_of("\x1b[41m "), runs_of("\x1b[1mz"),
    };
    constexpr std::size_t COUNT = 12;
    RunRecycler recycler(COUNT, {});
    std::vector<RunList> rows(COUNT);
    for (int round = 0; round < 500; ++round) {
        // Copied before the update, since the update overwrites the items it changes.
        const auto previous_items = [&] {
            std::vector<RunList> items;
            for (std::size_t s = 0; s < COUNT; ++s) items.push_back(recycler.item(s));
            return items;
        }();
        // Every third round imitates a scroll by one line; the others overwrite up to three rows
        // at random places.
        if (round % 3 == 0) {
            std::rotate(rows.begin(), rows.begin() + 1, rows.end());
            rows.back() = pool[rng() % pool.size()];
        } else {
            for (int k = 0; k < 3; ++k) rows[rng() % COUNT] = pool[rng() % pool.size()];
        }
        const auto plan = recycler.update(rows);
        expect_invariant(recycler, rows);
        // A slot that was not changed kept its content: reuse never rebuilds.
        for (std::size_t s = 0; s < COUNT; ++s) {
            if (std::find(plan.changed.begin(), plan.changed.end(), s) == plan.changed.end()) {
                EXPECT_EQ(recycler.item(s), previous_items[s]);
            }
        }
        // An item may be listed as changed only once, or it would be rebuilt twice in one update.
        std::vector<char> seen(COUNT, 0);
        for (std::size_t s : plan.changed) {
            EXPECT_FALSE(seen[s]);
            seen[s] = 1;
        }
    }
}

}  // namespace
}  // namespace terminal
