/*
 * Compares lossy, is_valid, decode and encode of common::utf8 with literal byte strings. One table
 * serves the three functions that read bytes, so they must agree on which inputs are well formed.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

TEST(Utf8, EachMaximalIllFormedSubsequenceBecomesOneReplacement) {
    // E2 82 begins a possible three-byte character, so it gives one replacement; A0 cannot follow
    // ED, so the three bytes of ED A0 80 give one each.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"a\xff"
         "z",
         "a\xef\xbf\xbd"
         "z"},
        {"\xe2\x82", "\xef\xbf\xbd"},  // truncated sequence
        {"\xe2\x82"
         "a",
         "\xef\xbf\xbd"
         "a"},
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                                  // overlong form
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},                  // surrogate
        {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // past U+10FFFF
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    for (const auto &[bytes, text] : cases) {
        EXPECT_EQ(common::utf8::lossy(bytes), text) << bytes;
        // Equal columns mean that lossy had nothing to replace, so that equality is also the
        // answer expected of is_valid and decode.
        EXPECT_EQ(common::utf8::is_valid(bytes), bytes == text) << bytes;
        EXPECT_EQ(common::utf8::decode(bytes).has_value(), bytes == text) << bytes;
    }
}

TEST(Utf8, EncodesEveryLength) {
    EXPECT_EQ(common::utf8::encode(U"a\u00e9\u65e5\U0001F600"), "a\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80");
    EXPECT_EQ(*common::utf8::decode("a\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80"), U"a\u00e9\u65e5\U0001F600");
}
