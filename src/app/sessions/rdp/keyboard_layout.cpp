#include "app/sessions/rdp/keyboard_layout.h"

#include "rdp/keyboard.h"

#include <freerdp/locale/keyboard.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace app::sessions::rdp {
namespace {

struct Known {
    std::string_view layout;
    std::string_view variant;  // empty: the layout's own, and any variant not listed
    uint32_t id;
};

// XKB's names of the layouts users have, and the Windows layout of each.
constexpr Known KNOWN[] = {
    {"us", "", KBD_US},
    {"us", "dvorak", KBD_UNITED_STATES_DVORAK},
    {"us", "intl", KBD_UNITED_STATES_INTERNATIONAL},
    {"us", "altgr-intl", KBD_UNITED_STATES_INTERNATIONAL},
    {"gb", "", KBD_UNITED_KINGDOM},
    {"ie", "", KBD_IRISH},
    {"de", "", KBD_GERMAN},
    {"de", "neo", KBD_GERMAN_NEO},
    {"at", "", KBD_GERMAN},
    {"ch", "", KBD_SWISS_GERMAN},
    {"ch", "fr", KBD_SWISS_FRENCH},
    {"fr", "", KBD_FRENCH},
    {"fr", "bepo", KBD_FRENCH_BEPO},
    {"be", "", KBD_BELGIAN_FRENCH},
    {"ca", "", KBD_CANADIAN_FRENCH},
    {"ca", "multix", KBD_CANADIAN_MULTILINGUAL_STANDARD},
    {"it", "", KBD_ITALIAN},
    {"es", "", KBD_SPANISH},
    {"latam", "", KBD_LATIN_AMERICAN},
    {"pt", "", KBD_PORTUGUESE},
    {"br", "", KBD_PORTUGUESE_BRAZILIAN_ABNT2},
    {"nl", "", KBD_DUTCH},
    {"dk", "", KBD_DANISH},
    {"no", "", KBD_NORWEGIAN},
    {"se", "", KBD_SWEDISH},
    {"fi", "", KBD_FINNISH},
    {"is", "", KBD_ICELANDIC},
    {"ee", "", KBD_ESTONIAN},
    {"lv", "", KBD_LATVIAN},
    {"lt", "", KBD_LITHUANIAN},
    {"pl", "", KBD_POLISH_PROGRAMMERS},
    {"cz", "", KBD_CZECH},
    {"cz", "qwerty", KBD_CZECH_QWERTY},
    {"sk", "", KBD_SLOVAK},
    {"sk", "qwerty", KBD_SLOVAK_QWERTY},
    {"hu", "", KBD_HUNGARIAN},
    {"si", "", KBD_SLOVENIAN},
    {"hr", "", KBD_CROATIAN},
    {"rs", "", KBD_SERBIAN_CYRILLIC},
    {"rs", "latin", KBD_SERBIAN_LATIN},
    {"ro", "", KBD_ROMANIAN},
    {"bg", "", KBD_BULGARIAN},
    {"gr", "", KBD_GREEK},
    {"tr", "", KBD_TURKISH_Q},
    {"tr", "f", KBD_TURKISH_F},
    {"ru", "", KBD_RUSSIAN},
    {"ua", "", KBD_UKRAINIAN},
    {"by", "", KBD_BELARUSIAN},
    {"il", "", KBD_HEBREW},
    {"ara", "", KBD_ARABIC_101},
    {"ir", "", KBD_FARSI},
    {"jp", "", KBD_JAPANESE},
    {"kr", "", KBD_KOREAN},
    {"cn", "", KBD_CHINESE_SIMPLIFIED_US},
    {"tw", "", KBD_CHINESE_TRADITIONAL_US},
    {"th", "", KBD_THAI_KEDMANEE},
    {"vn", "", KBD_VIETNAMESE},
    {"in", "", KBD_DEVANAGARI_INSCRIPT},
};

// The first item of a comma-separated list.
std::string_view first_of(std::string_view list) { return list.substr(0, list.find(',')); }

std::optional<std::string> root_property(xcb_connection_t *connection, xcb_window_t root, const char *name) {
    const auto atom_cookie = xcb_intern_atom(connection, 1, uint16_t(std::string_view(name).size()), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, atom_cookie, nullptr), &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE) return std::nullopt;
    constexpr uint32_t MAX_WORDS = 1024;  // the names are a few dozen bytes
    const auto cookie = xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_STRING, 0, MAX_WORDS);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 8) return std::nullopt;
    return std::string(static_cast<const char *>(xcb_get_property_value(reply.get())),
                       size_t(xcb_get_property_value_length(reply.get())));
}

std::optional<XkbLayout> display_layout() {
    if (!std::getenv("DISPLAY")) return std::nullopt;
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                            &xcb_disconnect);
    if (xcb_connection_has_error(connection.get())) return std::nullopt;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
    if (!screen) return std::nullopt;
    const auto names = root_property(connection.get(), screen->root, "_XKB_RULES_NAMES");
    return names ? first_xkb_layout(*names) : std::nullopt;
}

}  // namespace

std::optional<XkbLayout> first_xkb_layout(std::string_view rules_names) {
    std::vector<std::string_view> fields;
    while (fields.size() < 4) {
        const size_t end = rules_names.find('\0');
        fields.push_back(rules_names.substr(0, end));
        if (end == std::string_view::npos) break;
        rules_names.remove_prefix(end + 1);
    }
    if (fields.size() < 3 || first_of(fields[2]).empty()) return std::nullopt;
    return XkbLayout{std::string(first_of(fields[2])),
                     std::string(fields.size() > 3 ? first_of(fields[3]) : std::string_view())};
}

std::optional<uint32_t> windows_layout_of(const XkbLayout &layout) {
    std::optional<uint32_t> found;
    for (const Known &known : KNOWN) {
        if (known.layout != layout.layout) continue;
        if (known.variant == layout.variant) return known.id;
        if (known.variant.empty()) found = known.id;
    }
    return found;
}

uint32_t local_keyboard_layout() {
    if (const auto layout = display_layout())
        if (const auto id = windows_layout_of(*layout)) return *id;
    if (const uint32_t id = ::rdp::keyboard::layout_from_locale()) return id;
    return KBD_US;
}

}  // namespace app::sessions::rdp
