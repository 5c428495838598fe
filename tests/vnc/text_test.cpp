#include <gtest/gtest.h>

#include "vnc/text.h"

using namespace vnc;

namespace {

TEST(ServerText, KeepsOnlyPrintableCharacters) {
    const struct {
        std::string in, name, clipboard;
    } cases[] = {
        {"two\twords", "twowords", "two\twords"},
        {"line\r\nnext\r\n", "linenext", "line\nnext\n"},
        {"\x01\x02\x7f", "", ""},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"c1 \xC2\x85 gone", "c1  gone", "c1  gone"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sanitize_desktop_name(c.in), c.name);
        EXPECT_EQ(sanitize_clipboard(c.in), c.clipboard);
    }
    EXPECT_EQ(sanitize_desktop_name(std::string(300, 'a')), std::string(256, 'a'));
    // The cap counts kept characters, not bytes.
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += "\x01\xC3\xA9";
    std::string expected;
    for (int i = 0; i < 256; ++i) expected += "\xC3\xA9";
    EXPECT_EQ(sanitize_desktop_name(accents), expected);
}

TEST(ServerText, ReplacesBadUtf8AndReadsNonUtf8ClipboardAsLatin1) {
    EXPECT_EQ(sanitize_desktop_name("a\xFF"), "a\xEF\xBF\xBD");
    EXPECT_EQ(sanitize_clipboard("caf\xE9\r\n"), "caf\xC3\xA9\n");
}

}  // namespace
