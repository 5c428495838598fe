/*
 * Checks the rules that single values go through: clean() for texts, clean_port() for ports, the
 * Unicode case and white-space helpers, and the UTC date used in the default file names.
 */
#include "common/unicode.h"
#include "db/transfer/clean.h"
#include "db/transfer/utc_date.h"

#include <gtest/gtest.h>

using namespace db::transfer;

TEST(BackupClean, CleanDropsControlsCutsByCharactersThenTrims) {
    struct Case {
        std::string text;
        size_t max;
        std::string cleaned;
    };
    // Some literals are split because a hex escape takes in every hex digit after it: "\x7fd"
    // would be read as one escape, not as a control character and a "d".
    const Case cases[] = {
        {std::string(300, 'a'), 256, std::string(256, 'a')},
        {"a\tb\nc\x7f"
         "d\u0085e\u009f",
         256, "abcde"},
        {" \x01 \u3000", 256, ""},
        {"\u00e9\u00e9\u00e9", 2, "\u00e9\u00e9"},  // characters, not bytes
        {"ab  cd", 3, "ab"},                        // cut first, then trim
        {"\u2003 x \u00a0", 256, "x"},
        {"\uFEFFx", 256, "\uFEFFx"},  // the byte-order mark is not white space
        {"a\xFF"
         "b",
         256, "a\uFFFDb"},
    };
    for (const Case &c : cases) EXPECT_EQ(clean(c.text, c.max), c.cleaned) << c.text;
}

TEST(BackupClean, CleanPort) {
    // White space around the number, one plus sign and leading zeros are accepted and dropped.
    // Anything outside 1 to 65535, or with a character that is not an ASCII digit, gives the
    // fallback "d".
    const std::pair<std::string, std::string> cases[] = {
        {" +0022 ", "22"},     {"65535", "65535"}, {"1", "1"},          {"0", "d"},
        {"65536", "d"},        {"-22", "d"},       {"", "d"},           {"22x", "d"},
        {"2 2", "d"},          {"+", "d"},         {"4294967296", "d"}, {"\u300022\u3000", "22"},
        {"\uFF12\uFF12", "d"},
    };
    for (const auto &[text, port] : cases) EXPECT_EQ(clean_port(text, "d"), port) << text;
}

TEST(BackupClean, CaseMappingAndWhiteSpace) {
    using namespace common::unicode;
    // Case mapping can change the length: one sharp s becomes two letters.
    EXPECT_EQ(to_upper("stra\u00dfe"), "STRASSE");
    EXPECT_EQ(to_upper("ssh"), "SSH");
    EXPECT_EQ(to_lower("FULL ADDRESS"), "full address");
    EXPECT_EQ(to_lower("\u0130"), "i\u0307");
    EXPECT_EQ(trim("\u0085\u2028 a b \u205f\t"), "a b");
    EXPECT_EQ(trim("\u200b"), "\u200b");  // zero width space is not White_Space
}

TEST(BackupClean, UtcDate) {
    using namespace std::chrono;
    EXPECT_EQ(utc_date_text(sys_days{year{2025} / March / 7} + hours{23} + minutes{59}), "2025-03-07");
    // Times before 1970 are held at the first day; this one would otherwise read 1969-12-31.
    EXPECT_EQ(utc_date_text(sys_days{year{1970} / January / 1} - seconds{1}), "1970-01-01");
    EXPECT_EQ(utc_date_text(system_clock::time_point{} - hours{24 * 400}), "1970-01-01");
    const std::string today = utc_date_text();
    EXPECT_EQ(default_file_name(), "quintaris-backup-" + today + ".json");
    EXPECT_EQ(default_encrypted_file_name(), "quintaris-encrypted-backup-" + today + ".json");
}
