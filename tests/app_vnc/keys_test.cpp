/*
 * Checks how the text of a key becomes an X keysym and how a release goes out as the stroke its
 * press sent. HeldKeys is driven directly, without a window or a server: press and release take
 * the stroke the key stands for now, or none, with the key's code, and return the stroke to send,
 * or none. What they return depends on the presses held so far, so the order of the calls is part
 * of each test.
 */
#include <gtest/gtest.h>

#include "app/sessions/vnc/keys.h"

using app::sessions::vnc::HeldKeys;
using app::sessions::vnc::KeyStroke;
using app::sessions::vnc::keysym_from_key_text;

namespace {

// Takes a whole code point, as one beyond 0xFFFF fills two QChars: 0x1F600 must still count as one
// character, while "ab" must not.
QString of(char32_t code) { return QString::fromUcs4(&code, 1); }

TEST(VncKeysyms, FollowTheViewsKeyCodes) {
    const struct {
        char32_t code;
        // Printable Latin-1 characters are their own keysyms and characters above them add
        // 0x1000000, so 0x20AC gives 0x10020AC. In the function key run 0xF704 gives 0xFFBE and
        // 0xF70F, eleven further, 0xFFC9; 0xF710 has none.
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

// X keycodes of a US keyboard.
constexpr uint32_t SHIFT_KEY = 50, MINUS_KEY = 20, EQUAL_KEY = 21, A_KEY = 38;

// A stroke of this keysym alone, none for 0; and the keysym a stroke sent.
std::optional<KeyStroke> stroke(uint32_t keysym) {
    return keysym ? std::optional(KeyStroke{keysym}) : std::nullopt;
}
std::optional<uint32_t> keysym_of(const std::optional<KeyStroke> &sent) {
    return sent ? std::optional(sent->keysym) : std::nullopt;
}

// A key code finds the held press whatever the release's text says. With code 0 only the keysym
// can: a released 'a' finds the held 'A', but '-' does not find '_', goes out as itself and leaves
// '_' held until its own release.
TEST(VncHeldKeys, AKeyIsLetGoAsTheKeysymItsPressSent) {
    const struct {
        const char *what;
        // Each step: press or release, the keysym of its key text (0: none), the key's code.
        std::vector<std::tuple<bool, uint32_t, uint32_t>> steps;
        // One entry for each step, std::nullopt where nothing is to be sent.
        std::vector<std::optional<uint32_t>> sent;
    } cases[] = {
        {"Shift let go before the key it shifted",
         {{true, 0xFFE1, SHIFT_KEY},
          {true, '_', MINUS_KEY},
          {false, 0xFFE1, SHIFT_KEY},
          {false, '-', MINUS_KEY}},
         {0xFFE1, '_', 0xFFE1, '_'}},
        {"Shift pressed while a key is held",
         {{true, '=', EQUAL_KEY},
          {true, 0xFFE1, SHIFT_KEY},
          {false, '+', EQUAL_KEY},
          {false, 0xFFE1, SHIFT_KEY}},
         {'=', 0xFFE1, '=', 0xFFE1}},
        {"a repeat keeps the keysym of the press, and sends it",
         {{true, '_', MINUS_KEY}, {true, '-', MINUS_KEY}, {true, 0, MINUS_KEY}, {false, '-', MINUS_KEY}},
         {'_', '_', '_', '_'}},
        {"a release whose text has no keysym lets go of its key",
         {{true, 0xE4, A_KEY}, {false, 0, A_KEY}, {false, 0, A_KEY}},
         {0xE4, 0xE4, std::nullopt}},
        {"with no key code, a letter let go in the other case",
         {{true, 0xFFE1, 0}, {true, 'A', 0}, {false, 0xFFE1, 0}, {false, 'a', 0}, {false, 'b', 0}},
         {0xFFE1, 'A', 0xFFE1, 'A', 'b'}},
        {"with no key code, other keysyms only as themselves",
         {{true, '_', 0}, {false, '-', 0}, {false, '_', 0}},
         {'_', '-', '_'}},
        {"a key never pressed here is let go as its text says",
         {{false, 0xFFE1, SHIFT_KEY}, {true, 0, 66}, {false, 0, 66}},
         {0xFFE1, std::nullopt, std::nullopt}},
    };
    for (const auto &c : cases) {
        HeldKeys held;
        std::vector<std::optional<uint32_t>> sent;
        for (const auto &[pressed, keysym, key] : c.steps)
            sent.push_back(
                keysym_of(pressed ? held.press(stroke(keysym), key) : held.release(stroke(keysym), key)));
        EXPECT_EQ(sent, c.sent) << c.what;
        // Also shows that repeats add no entries: three presses of MINUS_KEY are undone by one
        // release.
        EXPECT_TRUE(held.empty()) << c.what;
    }
}

TEST(VncHeldKeys, HoldsAtMostThirtyTwoAndLetsGoOfAllLastFirst) {
    HeldKeys held;
    // Keysyms 0x100 to 0x11F under key codes 100 to 131, all different, so that each press takes a
    // place of its own.
    for (uint32_t k = 0; k < 32; ++k) ASSERT_TRUE(held.press(stroke(0x100 + k), 100 + k));
    // A new key finds no place and its press is not sent.
    EXPECT_EQ(held.press(stroke(0x61), A_KEY), std::nullopt);
    EXPECT_EQ(keysym_of(held.press(stroke(0x100), 0)), 0x100u) << "a keysym held already is still sent";
    // Key 100 went down as 0x100, so that is repeated and not the 0x41 of this press.
    EXPECT_EQ(keysym_of(held.press(stroke(0x41), 100)), 0x100u) << "so is a repeat of a held key";
    // The press of A_KEY was turned away, so its release finds no entry and goes as given.
    EXPECT_EQ(keysym_of(held.release(stroke(0x61), A_KEY)), 0x61u);
    const auto released = held.take_all();
    ASSERT_EQ(released.size(), 32u);
    // The last press was 0x100 + 31 = 0x11F.
    EXPECT_EQ(released.front(), KeyStroke{0x11F});
    EXPECT_EQ(released.back(), KeyStroke{0x100});
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(keysym_of(held.release(stroke(0x2D), 100)), 0x2Du) << "nothing is held once all were let go";
}

// Where the server takes keys by code: `<` on the key beside the left Shift (XT 0x56) let go after
// Shift, when X says `,` for it, goes up as it went down, code and keysym; so does every key still
// held when all are let go. A key whose keysym another key holds goes as that one.
TEST(VncHeldKeys, AKeyCodeGoesUpWithTheKeysymItWentDownWith) {
    constexpr uint32_t LESS_KEY = 94, OTHER_LESS_KEY = 59;
    HeldKeys held;
    EXPECT_EQ(held.press(KeyStroke{0xFFE1, 0x2A}, SHIFT_KEY), (KeyStroke{0xFFE1, 0x2A}));
    EXPECT_EQ(held.press(KeyStroke{'<', 0x56}, LESS_KEY), (KeyStroke{'<', 0x56}));
    EXPECT_EQ(held.release(KeyStroke{0xFFE1, 0x2A}, SHIFT_KEY), (KeyStroke{0xFFE1, 0x2A}));
    EXPECT_EQ(held.release(KeyStroke{',', 0x56}, LESS_KEY), (KeyStroke{'<', 0x56}));
    EXPECT_EQ(held.press(KeyStroke{'<', 0x56}, LESS_KEY), (KeyStroke{'<', 0x56}));
    // The stroke already held for '<' is returned, with code 0x56 in place of 0x33, and no second
    // entry is made: take_all below gives '<' once.
    EXPECT_EQ(held.press(KeyStroke{'<', 0x33}, OTHER_LESS_KEY), (KeyStroke{'<', 0x56}));
    EXPECT_EQ(held.press(KeyStroke{0xFFE3, 0x1D}, 37), (KeyStroke{0xFFE3, 0x1D}));
    EXPECT_EQ(held.take_all(), (std::vector<KeyStroke>{{0xFFE3, 0x1D}, {'<', 0x56}}));
}

}  // namespace
