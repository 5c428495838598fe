#include "common/peer_text.h"

#include <gtest/gtest.h>

TEST(PeerText, DropsControlsAndBidiOverridesKeepsTextAndCuts) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"tab\there\r\n", "tabhere"},
        {"\xe2\x80\xae"
         "gpj.exe\xe2\x81\xa6x",
         "gpj.exex"},
        {"caf\xc3\xa9 \xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5"},
        {"bad\xff"
         "byte",
         "bad\xef\xbf\xbd"
         "byte"},
        {"\xc2\x85next-line", "next-line"},
    };
    for (const auto &[input, expected] : cases) EXPECT_EQ(common::peer_text(input), expected) << input;
    std::string long_text;
    for (int i = 0; i < 300; ++i) long_text += "\xc3\xa9";
    EXPECT_EQ(common::peer_text(long_text).size(), 256u * 2);
}

TEST(PeerText, DropsTerminalControlSequencesWhole) {
    const std::pair<std::string, std::string> cases[] = {
        {"Denied\x1b[2JInfo: retry", "DeniedInfo: retry"},
        {"Bank\x1b[31mDesk\x1b[0m", "BankDesk"},
        {"a\x1b[?25l\x1b[1;31;48:5:200mb", "ab"},
        {"a\x1b]0;fake title\x07"
         "b",
         "ab"},
        {"a\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\b", "alinkb"},
        {"a\x1bPq#0;2;0;0;0\x1b\\b", "ab"},
        {"a\x1b_private\xc2\x9c"
         "b",
         "ab"},
        {"x\xc2\x9b"
         "31my",
         "xy"},
        {"x\xc2\x9d"
         "0;t\x07y",
         "xy"},
        {"a\x1b(Bb\x1b"
         "7c\x1b#8d",
         "abcd"},
        // A string that never ends takes the rest with it; one cancelled by CAN ends there.
        {"name\x1b]0;the rest", "name"},
        {"a\x1b]0;t\x18"
         "b",
         "ab"},
        // A CSI broken off by a character that cannot be in it ends before that character.
        {"a\x1b[12\xc3\xa9z", "a\xc3\xa9z"},
        {"end\x1b", "end"},
        {"[31m] and ]0; stay", "[31m] and ]0; stay"},
    };
    for (const auto &[input, expected] : cases) EXPECT_EQ(common::peer_text(input), expected) << input;
}
