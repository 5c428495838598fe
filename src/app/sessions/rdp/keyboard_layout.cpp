#include "app/sessions/rdp/keyboard_layout.h"

#include "app/sessions/physical_keys.h"

#include <freerdp/locale/keyboard.h>
#include <xcb/xcb.h>
// xcb's XKB header names a member `explicit`, which C++ keeps for itself.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <memory>
#include <vector>

namespace app::sessions::rdp {
namespace {

// The layouts whose Windows layout FreeRDP gets wrong (checked against FreeRDP 3.10), each with
// what FreeRDP announces instead.
struct InPlaceOfFreerdps {
    std::string_view layout;
    std::string_view variant;  // empty: the layout's own
    uint32_t id;
};
constexpr InPlaceOfFreerdps IN_PLACE_OF_FREERDPS[] = {
    // FreeRDP: US. XKB's "ca" is French (Canada).
    {"ca", "", KBD_CANADIAN_FRENCH},
    // FreeRDP: United Kingdom, which has none of the Irish layout's AltGr vowels.
    {"ie", "", KBD_IRISH},
    // FreeRDP: Serbian (Latin). XKB's "rs" is the Cyrillic one.
    {"rs", "", KBD_SERBIAN_CYRILLIC},
    // FreeRDP: ABNT, without the key beside the right Shift (slash and question mark) that XKB's
    // "br" has.
    {"br", "", KBD_PORTUGUESE_BRAZILIAN_ABNT2},
    // FreeRDP: US.
    {"ir", "", KBD_FARSI},
    // FreeRDP: US.
    {"tw", "", KBD_CHINESE_TRADITIONAL_US},
    // FreeRDP: a Traditional Chinese input method. XKB's "cn" is a US keyboard for Simplified Chinese.
    {"cn", "", KBD_CHINESE_SIMPLIFIED_US},
    // FreeRDP: Bulgarian (Latin). XKB's "bg" is the Cyrillic one.
    {"bg", "", KBD_BULGARIAN},
};

// Item `index` of a comma-separated list; empty past its end.
std::string_view item_of(std::string_view list, uint32_t index) {
    for (; index > 0; --index) {
        const size_t comma = list.find(',');
        if (comma == std::string_view::npos) return {};
        list.remove_prefix(comma + 1);
    }
    return list.substr(0, list.find(','));
}

template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

std::optional<std::string> root_property(xcb_connection_t *connection, xcb_window_t root, const char *name) {
    const auto atom_cookie = xcb_intern_atom(connection, 1, uint16_t(std::string_view(name).size()), name);
    ReplyPtr<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(connection, atom_cookie, nullptr),
                                           &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE) return std::nullopt;
    constexpr uint32_t MAX_WORDS = 1024;  // the names are a few dozen bytes
    const auto cookie = xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_STRING, 0, MAX_WORDS);
    ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 8) return std::nullopt;
    return std::string(static_cast<const char *>(xcb_get_property_value(reply.get())),
                       size_t(xcb_get_property_value_length(reply.get())));
}

std::optional<uint32_t> active_group(xcb_connection_t *connection) {
    ReplyPtr<xcb_xkb_use_extension_reply_t> xkb(
        xcb_xkb_use_extension_reply(
            connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
            nullptr),
        &std::free);
    if (!xkb || !xkb->supported) return std::nullopt;
    ReplyPtr<xcb_xkb_get_state_reply_t> state(
        xcb_xkb_get_state_reply(connection, xcb_xkb_get_state(connection, XCB_XKB_ID_USE_CORE_KBD), nullptr),
        &std::free);
    if (!state) return std::nullopt;
    return state->group;
}

// The XKB layout of the display's active keyboard group.
std::optional<XkbLayout> display_layout() {
    if (!std::getenv("DISPLAY")) return std::nullopt;
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                            &xcb_disconnect);
    if (xcb_connection_has_error(connection.get())) return std::nullopt;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
    if (!screen) return std::nullopt;
    const auto names = root_property(connection.get(), screen->root, "_XKB_RULES_NAMES");
    const auto group = active_group(connection.get());
    return names && group ? xkb_layout_of_group(*names, *group) : std::nullopt;
}

}  // namespace

std::optional<XkbLayout> xkb_layout_of_group(std::string_view rules_names, uint32_t group) {
    std::vector<std::string_view> fields;
    while (fields.size() < 4) {
        const size_t end = rules_names.find('\0');
        fields.push_back(rules_names.substr(0, end));
        if (end == std::string_view::npos) break;
        rules_names.remove_prefix(end + 1);
    }
    if (fields.size() < 3 || item_of(fields[2], group).empty()) return std::nullopt;
    return XkbLayout{std::string(item_of(fields[2], group)),
                     std::string(fields.size() > 3 ? item_of(fields[3], group) : std::string_view())};
}

std::optional<uint32_t> layout_in_place_of_freerdps(const XkbLayout &layout) {
    for (const InPlaceOfFreerdps &known : IN_PLACE_OF_FREERDPS)
        if (known.layout == layout.layout && known.variant == layout.variant) return known.id;
    return std::nullopt;
}

uint32_t local_keyboard_layout() {
    if (const auto layout = display_layout())
        if (const auto own = layout_in_place_of_freerdps(*layout)) return *own;
    return sessions::freerdp_layout();
}

}  // namespace app::sessions::rdp
