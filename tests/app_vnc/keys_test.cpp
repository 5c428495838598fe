#include <gtest/gtest.h>

#include "app/sessions/vnc/keys.h"

using app::sessions::vnc::HeldKeys;
using app::sessions::vnc::keysym_from_key_text;

namespace {

QString of(char32_t code) { return QString::fromUcs4(&code, 1); }

TEST(VncKeysyms, FollowTheViewsKeyCodes) {
    const struct {
        char32_t code;
        std::optional<uint32_t> keysym;
    } cases[] = {
        {U'a', 0x61},           {U'A', 0x41},           {U'~', 0x7E},           {0x00E9, 0xE9},
        {0x20AC, 0x10020AC},    {0x0008, 0xFF08},       {0x000A, 0xFF0D},       {0x000D, 0xFF0D},
        {0x0010, 0xFFE1},       {0x0015, 0xFFE2},       {0x0013, 0xFFEA},       {0x0017, 0xFFEB},
        {0x0019, 0xFE20},       {0x007F, 0xFFFF},       {0xF700, 0xFF52},       {0xF703, 0xFF53},
        {0xF704, 0xFFBE},       {0xF708, 0xFFC2},       {0xF70F, 0xFFC9},       {0xF72D, 0xFF56},
        {0xF735, 0xFF67},       {0x0014, std::nullopt}, {0xF710, std::nullopt}, {0xF8FF, std::nullopt},
        {0x0001, std::nullopt}, {0x0085, std::nullopt}, {0x1F600, 0x101F600},
    };
    for (const auto &c : cases)
        EXPECT_EQ(keysym_from_key_text(of(c.code)), c.keysym) << std::hex << uint32_t(c.code);
    EXPECT_EQ(keysym_from_key_text(QStringLiteral("ab")), std::nullopt);
    EXPECT_EQ(keysym_from_key_text(QString()), std::nullopt);
}

TEST(VncHeldKeys, AShiftedLetterLetGoAfterShiftReleasesWhatWasPressed) {
    HeldKeys held;
    EXPECT_EQ(held.press(0xFFE1), 0xFFE1u);
    EXPECT_EQ(held.press(0x41), 0x41u);
    EXPECT_EQ(held.release(0xFFE1), 0xFFE1u);
    EXPECT_EQ(held.release(0x61), 0x41u);
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(held.release(0x62), 0x62u) << "a release of a key never pressed is still sent";
}

TEST(VncHeldKeys, HoldsAtMostThirtyTwoAndLetsGoOfAllLastFirst) {
    HeldKeys held;
    for (uint32_t k = 0; k < 32; ++k) ASSERT_TRUE(held.press(0x100 + k));
    EXPECT_EQ(held.press(0x61), std::nullopt);
    EXPECT_EQ(held.press(0x100), 0x100u) << "a repeat of a held key is still sent";
    EXPECT_EQ(held.release(0x61), 0x61u);
    const auto released = held.take_all();
    ASSERT_EQ(released.size(), 32u);
    EXPECT_EQ(released.front(), 0x11Fu);
    EXPECT_EQ(released.back(), 0x100u);
    EXPECT_TRUE(held.empty());
}

}  // namespace
