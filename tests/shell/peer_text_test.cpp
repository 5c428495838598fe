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

// Every line break parts words with one space, so that a peer's text stays on the line it is given
// and its words stay apart; the tab, which parts nothing, goes like the other controls.
TEST(PeerText, KeepsToOneLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"CN=vnc.corp.example\u2028Issuer: CN=Corp Root CA", "CN=vnc.corp.example Issuer: CN=Corp Root CA"},
        {"first\u2029second", "first second"},
        {"Too many connections.\r\nTry again later.", "Too many connections. Try again later."},
        {"a\vb\fc\xc2\x85"
         "d\re",
         "a b c d e"},
        {"\n\u2028around\r\n\u2029", "around"},
        {"word\n next", "word next"},
        {"word \u2028next", "word next"},
        {"two\twords", "twowords"},
        {"a\n\x1b[2J\x01\nb", "a b"},
    };
    for (const auto &[input, expected] : cases) EXPECT_EQ(common::peer_text(input), expected) << input;
}

TEST(PeerText, KeepsAFewCombiningMarksOnACharacter) {
    const std::string acute = "\u0301", below = "\u0323", joiner = "\u200d";
    auto times = [](const std::string &text, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += text;
        return out;
    };
    const std::pair<std::string, std::string> cases[] = {
        {"e" + times(acute, 30), "e" + times(acute, 4)},
        {"Z" + times(acute + below, 10) + "o" + times(below, 6),
         "Z" + times(acute + below, 2) + "o" + times(below, 4)},
        // A joiner or a control between the marks does not start a new character.
        {"a" + times(joiner + acute, 6), "a" + times(joiner + acute, 4) + times(joiner, 2)},
        {"e" + times(acute, 3) + "\x1b[0m\x01" + times(acute, 3), "e" + times(acute, 4)},
        {times(acute, 6) + "x", times(acute, 4) + "x"},
        // Letters of real scripts keep all of theirs.
        {"Vie\u0302\u0323t", "Vie\u0302\u0323t"},
        {"\u05e9\u05bc\u05b8\u05c1", "\u05e9\u05bc\u05b8\u05c1"},
        {"\u0915\u094d\u0937\u093f", "\u0915\u094d\u0937\u093f"},
        {"1\ufe0f\u20e3 \U0001F469\u200d\U0001F4BB", "1\ufe0f\u20e3 \U0001F469\u200d\U0001F4BB"},
    };
    for (const auto &[input, expected] : cases) EXPECT_EQ(common::peer_text(input), expected) << input;
    // The marks dropped do not count towards the length.
    EXPECT_EQ(common::peer_text(times("a" + times(acute, 20), 100)), times("a" + times(acute, 4), 51) + "a");
}
