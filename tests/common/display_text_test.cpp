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
        {std::string(255, 'n') + "  tail", std::string(255, 'n')},
    };
    for (const auto &[typed, stored] : cases) EXPECT_EQ(common::entry_name(typed), stored) << typed;
    EXPECT_EQ(common::entry_name(std::string(10000, 'x')), std::string(256, 'x'));
    std::string coloured;
    for (int i = 0; i < 100; ++i) coloured += "\x1b[31m\x01";
    EXPECT_EQ(common::entry_name(coloured + "kept"), "kept")
        << "controls and their sequences count for nothing";
}

TEST(ShownText, KeepsEachPartToItselfFromTheLeft) {
    EXPECT_EQ(common::shown_left_to_right("\u202Egnp.exe bidi"), LRM + FSI + "gnp.exe bidi" + PDI);
    // Names stored before line breaks were refused still show on one line.
    EXPECT_EQ(common::shown_left_to_right("two\u2028lines e\u0301\u0301\u0301\u0301\u0301"),
              LRM + FSI + "two lines e\u0301\u0301\u0301\u0301" + PDI);
    EXPECT_EQ(common::shown_address("u\u202E", "127.0.0.1", "22"),
              LRM + FSI + "u" + PDI + "@" + FSI + "127.0.0.1" + PDI + ":" + FSI + "22" + PDI);
    EXPECT_EQ(common::shown_address("", "h", "5900"), LRM + FSI + "h" + PDI + ":" + FSI + "5900" + PDI);
}

}  // namespace
