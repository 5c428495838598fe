/*
 * Checks how sanitize_clipboard cleans server text: which characters survive and how bytes that
 * are not valid UTF-8 are converted.
 */
#include <gtest/gtest.h>

#include "vnc/text.h"

using namespace vnc;

namespace {

TEST(ServerText, ClipboardKeepsPrintableCharactersTabsAndLineFeeds) {
    const struct {
        std::string in, clipboard;
    } cases[] = {
        {"two\twords", "two\twords"},
        {"line\r\nnext\r\n", "line\nnext\n"},
        {"\x01\x02\x7f", ""},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"c1 \xC2\x85 gone", "c1  gone"},
    };
    for (const auto &c : cases) EXPECT_EQ(sanitize_clipboard(c.in), c.clipboard);
}

// A lone E9 is not valid UTF-8, so it becomes C3 A9.
TEST(ServerText, ReadsNonUtf8ClipboardAsLatin1) {
    EXPECT_EQ(sanitize_clipboard("caf\xE9\r\n"), "caf\xC3\xA9\n");
}

}  // namespace
