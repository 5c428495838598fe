/*
 * Checks the steps that turn a local key into what an RDP server understands. A Qt key event
 * becomes a key text, and the text a scancode; a text outside the table yields none, which leaves
 * it to be sent as Unicode. Apart from that, the keyboard layout to announce is worked out from
 * the X server's names and active group, and evdev codes are held against FreeRDP's own mapping.
 * The tests that need an X display start their own Xvfb and point DISPLAY at it before asking
 * anything.
 */
#include "app/sessions/rdp/keys.h"
#include "app/sessions/key_text.h"
#include "app/sessions/physical_keys.h"
#include "app/sessions/rdp/keyboard_layout.h"
#include "peers/env_guard.h"
#include "peers/process.h"
#include "peers/x_keys.h"
#include "peers/xvfb.h"

#include <fmt/format.h>
#include <freerdp/locale/keyboard.h>
#include <freerdp/scancode.h>
#include <gtest/gtest.h>

#include <Qt>

namespace app::sessions::rdp {
namespace {

// Gives a string of one UTF-16 unit even for 0x0000, which is therefore a different case from the
// empty QString().
QString text_of(char16_t c) { return QString(QChar(c)); }

TEST(KeyTable, EveryKeyTextAndItsScancode) {
    struct Case {
        char16_t text;
        uint16_t code;
        bool extended;
    };
    // The extended flag is what tells apart keys that share a code: 0x0011 and 0x0016 are both
    // 0x1D, and only the second is extended.
    std::vector<Case> cases = {
        {0x0008, 0x0E, false}, {0x0009, 0x0F, false}, {0x000A, 0x1C, false}, {0x000D, 0x1C, false},
        {0x0010, 0x2A, false}, {0x0011, 0x1D, false}, {0x0012, 0x38, false}, {0x0013, 0x38, true},
        {0x0015, 0x36, false}, {0x0016, 0x1D, true},  {0x0017, 0x5B, true},  {0x0018, 0x5C, true},
        {0x001B, 0x01, false}, {0x0020, 0x39, false}, {0x007F, 0x53, true},  {0xF700, 0x48, true},
        {0xF701, 0x50, true},  {0xF702, 0x4B, true},  {0xF703, 0x4D, true},  {0xF70E, 0x57, false},
        {0xF70F, 0x58, false}, {0xF727, 0x52, true},  {0xF729, 0x47, true},  {0xF72B, 0x4F, true},
        {0xF72C, 0x49, true},  {0xF72D, 0x51, true},  {0xF72F, 0x46, false}, {0xF735, 0x5D, true},
    };
    // F1 to F10 run in step, 0xF704 with 0x3B up to 0xF70D with 0x44. F11 and F12 leave that run
    // for 0x57 and 0x58, so they stand in the table above.
    for (int i = 0; i < 10; ++i)
        cases.push_back({static_cast<char16_t>(0xF704 + i), static_cast<uint16_t>(0x3B + i), false});
    // Each string packs three values: the character without Shift, the one with Shift, and the
    // scancode of the key they share on a US keyboard.
    const char *rows[] = {"1!\x02", "2@\x03", "3#\x04",  "4$\x05", "5%\x06",  "6^\x07", "7&\x08", "8*\x09",
                          "9(\x0A", "0)\x0B", "-_\x0C",  "=+\x0D", "qQ\x10",  "wW\x11", "eE\x12", "rR\x13",
                          "tT\x14", "yY\x15", "uU\x16",  "iI\x17", "oO\x18",  "pP\x19", "[{\x1A", "]}\x1B",
                          "aA\x1E", "sS\x1F", "dD\x20",  "fF\x21", "gG\x22",  "hH\x23", "jJ\x24", "kK\x25",
                          "lL\x26", ";:\x27", "'\"\x28", "`~\x29", "\\|\x2B", "zZ\x2C", "xX\x2D", "cC\x2E",
                          "vV\x2F", "bB\x30", "nN\x31",  "mM\x32", ",<\x33",  ".>\x34", "/?\x35"};
    for (const char *row : rows) {
        cases.push_back({static_cast<char16_t>(row[0]), static_cast<uint16_t>(row[2]), false});
        cases.push_back({static_cast<char16_t>(row[1]), static_cast<uint16_t>(row[2]), false});
    }
    for (const auto &c : cases)
        EXPECT_EQ(scancode_for(text_of(c.text)), MAKE_RDP_SCANCODE(c.code, c.extended)) << int(c.text);
}

TEST(KeyTable, OtherTextsTakeTheUnicodePath) {
    // The single control and 0xF7xx values are gaps beside table entries, such as 0xF710 right
    // after F12's 0xF70F, so a range taken too wide shows up here. The emoji is one character but
    // two UTF-16 units.
    const QString others[] = {QString(),           QStringLiteral("ab"), text_of(0x0000),
                              text_of(0x0007),     text_of(0x000B),      text_of(0x0014),
                              text_of(0x001C),     text_of(0xF710),      text_of(0xF728),
                              QStringLiteral("é"), QStringLiteral("€"),  QString::fromUcs4(U"😀", 1)};
    for (const auto &text : others) EXPECT_FALSE(scancode_for(text).has_value()) << text.toStdString();
}

TEST(QtKeyAdapter, KeysToKeyTexts) {
    struct Case {
        QtKey event;
        std::optional<QString> expected;
    };
    // The fields after the text are the X keycode, Ctrl, Shift, pressed and auto-repeat. With Ctrl
    // held the text is a control character, so the letter is taken from the key and its case from
    // Shift. The keycode decides the side of a modifier: Shift at 50 is 0x0010, at 62 it is
    // 0x0015. A release that is only auto-repeat gives nothing, so a held key stays down.
    const Case cases[] = {
        {{Qt::Key_A, "a"}, "a"},
        {{Qt::Key_A, "A", 0, false, true}, "A"},
        {{Qt::Key_C, "\x03", 0, true}, "c"},
        {{Qt::Key_C, "\x03", 0, true, true}, "C"},
        {{Qt::Key_Eacute, "é"}, "é"},
        {{Qt::Key_Shift, "", 50}, text_of(0x0010)},
        {{Qt::Key_Shift, "", 62}, text_of(0x0015)},
        {{Qt::Key_Control, "", 37}, text_of(0x0011)},
        {{Qt::Key_Control, "", 105}, text_of(0x0016)},
        {{Qt::Key_Alt, "", 64}, text_of(0x0012)},
        {{Qt::Key_Alt, "", 108}, text_of(0x0013)},
        {{Qt::Key_AltGr, "", 108}, text_of(0x0013)},
        {{Qt::Key_Meta, "", 133}, text_of(0x0017)},
        {{Qt::Key_Super_L, "", 133}, text_of(0x0017)},
        {{Qt::Key_Super_R, "", 134}, text_of(0x0018)},
        {{Qt::Key_Return, "\r"}, text_of(0x000D)},
        {{Qt::Key_Enter, "\r"}, text_of(0x000D)},
        {{Qt::Key_Backspace, "\x08"}, text_of(0x0008)},
        {{Qt::Key_Backtab, ""}, text_of(0x0009)},
        {{Qt::Key_Delete, "\x7f"}, text_of(0x007F)},
        {{Qt::Key_Up, ""}, text_of(0xF700)},
        {{Qt::Key_Right, ""}, text_of(0xF703)},
        {{Qt::Key_F1, ""}, text_of(0xF704)},
        {{Qt::Key_F12, ""}, text_of(0xF70F)},
        {{Qt::Key_PageDown, ""}, text_of(0xF72D)},
        {{Qt::Key_Menu, ""}, text_of(0xF735)},
        {{Qt::Key_Space, " "}, text_of(0x0020)},
        {{Qt::Key_A, "a", 0, false, false, false, true}, std::nullopt},  // auto-repeat release
        {{Qt::Key_A, "a", 0, false, false, true, true}, "a"},            // auto-repeat press
        {{Qt::Key_A, "a", 0, false, false, false, false}, "a"},
    };
    for (const auto &c : cases) EXPECT_EQ(key_text_for(c.event), c.expected) << c.event.key;
}

TEST(QtKeyAdapter, EveryAdaptedKeyReachesTheScancodeTable) {
    const int keys[] = {Qt::Key_Escape,     Qt::Key_Tab,     Qt::Key_Home,  Qt::Key_End,  Qt::Key_Insert,
                        Qt::Key_PageUp,     Qt::Key_F10,     Qt::Key_F11,   Qt::Key_Down, Qt::Key_Left,
                        Qt::Key_ScrollLock, Qt::Key_Control, Qt::Key_Shift, Qt::Key_Alt,  Qt::Key_Meta};
    for (int key : keys) {
        // Neither text nor keycode is given, so the modifiers too must fall back to a text that
        // the scancode table knows.
        const auto text = key_text_for({key, ""});
        // Stops here because the next line dereferences the optional.
        ASSERT_TRUE(text.has_value()) << key;
        EXPECT_TRUE(scancode_for(*text).has_value()) << key;
    }
}

// The `_XKB_RULES_NAMES` of X servers: rules, model, layouts, variants and options.
TEST(KeyboardLayout, TheLayoutOfAKeyboardGroupInTheXServersNames) {
    // The fields are separated by NUL bytes, hence the explicit lengths: a std::string made from
    // the bare literal would end after "evdev". The group picks the same comma-separated place in
    // layouts and variants, so group 1 of "us,de" and ",nodeadkeys" is de with nodeadkeys. A group
    // past the last layout, or an empty layout field, gives nothing.
    const struct {
        std::string names;
        uint32_t group;
        std::optional<XkbLayout> layout;
    } cases[] = {
        {std::string("evdev\0pc105\0de\0\0\0", 17), 0, XkbLayout{"de", ""}},
        {std::string("evdev\0pc105\0us,de\0,nodeadkeys\0grp:alt_shift_toggle\0", 51), 0, XkbLayout{"us", ""}},
        {std::string("evdev\0pc105\0us,de\0,nodeadkeys\0grp:alt_shift_toggle\0", 51), 1,
         XkbLayout{"de", "nodeadkeys"}},
        {std::string("evdev\0pc105\0us,de\0\0\0", 20), 1, XkbLayout{"de", ""}},
        {std::string("evdev\0pc105\0us,de\0\0\0", 20), 2, std::nullopt},
        {std::string("evdev\0pc105\0ch\0fr", 18), 0, XkbLayout{"ch", "fr"}},
        {std::string("evdev\0pc105\0\0\0", 14), 0, std::nullopt},
        {"evdev", 0, std::nullopt},
        {"", 0, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(xkb_layout_of_group(c.names, c.group), c.layout) << c.names << c.group;
}

// What a session announces: FreeRDP's layout of the active keyboard group of this computer's X
// display, or the program's own where FreeRDP's is another; without a display, the locale's.
TEST(KeyboardLayout, FreeRdpsLayoutOfTheActiveGroupOrTheProgramsOwn) {
    const peers::Xvfb display;
    EnvGuard env;
    // LC_ALL takes precedence over LANG, so it has to go for the German locale to count in the
    // last check.
    env.set("LC_ALL", std::nullopt);
    env.set("LANG", "de_DE.UTF-8");
    env.set("DISPLAY", display.display());
    const struct {
        const char *layouts;
        const char *variants;
        unsigned group;
        uint32_t id;
    } cases[] = {
        {"fr", "", 0, KBD_FRENCH},
        {"mk", "", 0, KBD_FYRO_MACEDONIAN},
        {"ch", "fr_nodeadkeys", 0, KBD_SWISS_FRENCH},
        {"us", "dvorak-l", 0, KBD_UNITED_STATES_DVORAK_FOR_LEFT_HAND},
        {"us,de", "", 0, KBD_US},
        {"us,de", "", 1, KBD_GERMAN},
        {"ca", "", 0, KBD_CANADIAN_FRENCH},
        {"ca", "fr-legacy", 0, KBD_CANADIAN_FRENCH_LEGACY},
        {"us,rs", "", 1, KBD_SERBIAN_CYRILLIC},
        {"rs", "latin", 0, KBD_SERBIAN_LATIN},
    };
    for (const auto &c : cases) {
        // Were a failed setxkbmap let pass, the row would be judged by the layout of the row
        // before.
        ASSERT_EQ(peers::run({"setxkbmap", "-display", display.display(), "-layout", c.layouts, "-variant",
                              c.variants}),
                  0);
        // Locked for every row, group 0 included, so that no row inherits the group of an earlier
        // one; the layouts come first, since group 1 needs a second layout to exist.
        peers::lock_layout(display.display(), c.group);
        EXPECT_EQ(local_keyboard_layout(), c.id) << c.layouts << " " << c.variants << " group " << c.group;
    }
    env.set("DISPLAY", std::nullopt);
    EXPECT_EQ(local_keyboard_layout(), uint32_t(KBD_GERMAN));
}

// Without X (Wayland's keycodes are evdev's plus 8) every key sends the scancode that FreeRDP's
// mapping of an X server's keycodes gives it.
TEST(PhysicalKeys, WithoutXEachKeyCodeGivesWhatFreeRdpsMappingOfXGives) {
    const peers::Xvfb display;
    EnvGuard env;
    env.set("DISPLAY", display.display());
    // Must follow the setting of DISPLAY, as FreeRDP builds its keycode table from the X server it
    // finds there.
    freerdp_keyboard_init(0);
    // Proves with one known key that the table was filled before the loop relies on it.
    ASSERT_EQ(freerdp_keyboard_get_rdp_scancode_from_x11_keycode(9), uint32_t(RDP_SCANCODE_ESCAPE));
    std::vector<std::string> different;
    // X keycodes start at 8, which also keeps the unsigned `keycode - 8` from wrapping: 9 becomes
    // evdev code 1, Escape.
    for (uint32_t keycode = 8; keycode < 256; ++keycode) {
        const uint32_t by_x = freerdp_keyboard_get_rdp_scancode_from_x11_keycode(keycode);
        const uint32_t by_evdev = sessions::scancode_of_evdev_code(keycode - 8);
        if (by_x != by_evdev)
            different.push_back(fmt::format("{}: X 0x{:x}, evdev 0x{:x}", keycode, by_x, by_evdev));
    }
    // Differences are gathered first, so that one failing run names every keycode that disagrees.
    EXPECT_EQ(different, std::vector<std::string>{});
}

}  // namespace
}  // namespace app::sessions::rdp
