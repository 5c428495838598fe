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
