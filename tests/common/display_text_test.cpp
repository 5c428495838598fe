#include "common/display_text.h"

#include <gtest/gtest.h>

namespace {

const std::string LRM = "\u200E", FSI = "\u2068", PDI = "\u2069";

TEST(EntryName, DropsWhatChangesHowTheNameShowsCutsThenTrims) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain name", "plain name"},
        {std::string("\x1b\x07\t\n\0a", 6) + "b\r", "ab"},
        {"\u202Egnp.exe bidi", "gnp.exe bidi"},
        {"\u2066x\u2069 \u202Ay\u202C \u200Fz\u200E\u061C", "x y z"},
        {"  \u00a0caf\u00e9 \u65e5\u672c  ", "caf\u00e9 \u65e5\u672c"},
        {"bad\xff", "bad\ufffd"},
        {"two\u2028lines\n", "two lines"},
        {"\u202E \x01 ", ""},
        {"\u200B", ""},
        {"\u2060\u2060", ""},
        {" \u2800 \u3164\u3164 ", ""},
        {"\u115F\u1160\uFFA0\u00AD\uFEFF\u034F\uFE0F\u3000", ""},
        {"\u200Bx\u2800", "\u200Bx\u2800"},
        // A name draws something when one of its graphemes has a base that draws.
        {"\u0301", ""},
        {" \u0301", ""},
        {"\u0301\u0301\u20DD", ""},
        {"\uFFF9\uFFFA\uFFFB", ""},
        {"\uFFF9 \u200B\uFE0F\U000E0041", ""},
        {"\u200D\u200C", ""},
        {"e\u0301", "e\u0301"},
        {"\u0301e", "\u0301e"},
        {"\u2764\uFE0F", "\u2764\uFE0F"},
        {"\U0001F468\u200D\U0001F469", "\U0001F468\u200D\U0001F469"},
        {"\u0645\u200C\u06CC", "\u0645\u200C\u06CC"},
        {"a\u200Cb", "a\u200Cb"},
        {"\u115F\u1161", "\u115F\u1161"},
        {"\u0600", "\u0600"},
        {"\uFFFD", "\uFFFD"},
        {std::string(255, 'n') + "  tail", std::string(255, 'n')},
    };
    for (const auto &[typed, stored] : cases) EXPECT_EQ(common::entry_name(typed), stored) << typed;
    EXPECT_EQ(common::entry_name(std::string(10000, 'x')), std::string(256, 'x'));
    std::string coloured;
    for (int i = 0; i < 100; ++i) coloured += "\x1b[31m\x01";
    EXPECT_EQ(common::entry_name(coloured + "kept"), "kept")
        << "controls and their sequences count for nothing";
}

// A part with a right-to-left character is kept to itself, and so is every other part of the line;
// a line with none is shown as it is, since nothing in it can move.
TEST(ShownText, KeepsEachPartToItselfFromTheLeftWhereOneCouldMove) {
    const std::string hebrew = "\u05e9\u05dc\u05d5\u05dd", arabic_digits = "\u0661\u0662";
    EXPECT_EQ(common::shown_left_to_right("\u202Egnp.exe bidi"), "gnp.exe bidi");
    EXPECT_EQ(common::shown_left_to_right(hebrew + " 2"), LRM + FSI + hebrew + " 2" + PDI);
    // Names stored before line breaks were refused still show on one line.
    EXPECT_EQ(common::shown_left_to_right("two\u2028lines e\u0301\u0301\u0301\u0301\u0301"),
              "two lines e\u0301\u0301\u0301\u0301");
    EXPECT_EQ(common::shown_address("u\u202E", "127.0.0.1", "22"), "u@127.0.0.1:22");
    EXPECT_EQ(common::shown_address("", "h", "5900"), "h:5900");
    EXPECT_EQ(common::shown_address(hebrew, "127.0.0.1", "22"),
              LRM + FSI + hebrew + PDI + "@" + FSI + "127.0.0.1" + PDI + ":" + FSI + "22" + PDI);
    EXPECT_EQ(common::shown_address("", "h", arabic_digits),
              LRM + FSI + "h" + PDI + ":" + FSI + arabic_digits + PDI);
}

}  // namespace
