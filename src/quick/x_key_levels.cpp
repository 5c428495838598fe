#include "quick/x_key_levels.h"

#include <QGuiApplication>
#include <QKeyEvent>

#include <memory>

#include <xkbcommon/xkbcommon-x11.h>

namespace {

template <class T, void (*Release)(T *)>
struct Released {
    void operator()(T *held) const { Release(held); }
};
using Context = std::unique_ptr<xkb_context, Released<xkb_context, xkb_context_unref>>;
using Keymap = std::unique_ptr<xkb_keymap, Released<xkb_keymap, xkb_keymap_unref>>;
using State = std::unique_ptr<xkb_state, Released<xkb_state, xkb_state_unref>>;

// The keyboard with these modifiers held, typing with this layout.
State state_of(xkb_keymap *keymap, xkb_mod_mask_t modifiers, xkb_layout_index_t layout) {
    State state(xkb_state_new(keymap));
    if (state) xkb_state_update_mask(state.get(), modifiers, 0, 0, 0, 0, layout);
    return state;
}

std::optional<terminal::KeyLevels> levels_of(xkb_keymap *keymap, xkb_keycode_t key,
                                             xkb_layout_index_t layout) {
    const xkb_mod_mask_t shift = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    const State plain = state_of(keymap, 0, layout), shifted = state_of(keymap, shift, layout);
    if (!plain || !shifted) return std::nullopt;
    return terminal::KeyLevels{char32_t(xkb_state_key_get_utf32(plain.get(), key)),
                               char32_t(xkb_state_key_get_utf32(shifted.get(), key))};
}

bool makes_latin(const std::optional<terminal::KeyLevels> &levels) {
    const auto latin = [](char32_t ch) { return ch >= 0x20 && ch < 0x7f; };
    return levels && (latin(levels->plain) || latin(levels->shifted));
}

// A US keyboard from the system's keyboard descriptions, compiled on first use.
xkb_keymap *us_keyboard() {
    static const Keymap US_KEYBOARD = [] {
        const Context context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
        const xkb_rule_names names{nullptr, nullptr, "us", nullptr, nullptr};
        return Keymap(context ? xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS)
                              : nullptr);
    }();
    return US_KEYBOARD.get();
}

// The levels of the key with this key name (such as "AB03", the US C) on a US keyboard.
std::optional<terminal::KeyLevels> us_levels_of(const char *key_name) {
    xkb_keymap *us = us_keyboard();
    if (!us || !key_name) return std::nullopt;
    const xkb_keycode_t key = xkb_keymap_key_by_name(us, key_name);
    if (key == XKB_KEYCODE_INVALID) return std::nullopt;
    return levels_of(us, key, 0);
}

// The X server's keyboard as it is now, read on Qt's own connection, on which Qt has already set up
// the keyboard extension.
Keymap display_keymap() {
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return nullptr;
    xcb_connection_t *connection = x11->connection();
    const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device == -1) return nullptr;
    const Context context(xkb_context_new(
        xkb_context_flags(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES)));
    if (!context) return nullptr;
    return Keymap(
        xkb_x11_keymap_new_from_device(context.get(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

// X's key events carry the layout (the group) they were typed with in bits 13 and 14.
xkb_layout_index_t layout_of(std::uint32_t x_state) { return (x_state >> 13) & 3; }

// The modifiers of an X key event's state (its low byte: Shift, Lock, Control, Mod1 to Mod5) as
// the keymap numbers them.
xkb_mod_mask_t modifiers_of(xkb_keymap *keymap, std::uint32_t x_state) {
    static constexpr const char *X_MODIFIERS[] = {"Shift", "Lock", "Control", "Mod1",
                                                  "Mod2",  "Mod3", "Mod4",    "Mod5"};
    xkb_mod_mask_t modifiers = 0;
    for (std::size_t bit = 0; bit < std::size(X_MODIFIERS); ++bit) {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, X_MODIFIERS[bit]);
        if ((x_state >> bit & 1) && index != XKB_MOD_INVALID) modifiers |= 1u << index;
    }
    return modifiers;
}

}  // namespace

std::optional<terminal::KeyLevels> key_levels(const QKeyEvent &press) {
    const xkb_keycode_t keycode = press.nativeScanCode();
    if (keycode == 0) return std::nullopt;
    const Keymap keymap = display_keymap();
    if (!keymap) return std::nullopt;
    const xkb_layout_index_t typed_with = layout_of(press.nativeModifiers());
    const auto typed = levels_of(keymap.get(), keycode, typed_with);
    if (makes_latin(typed)) return typed;
    for (xkb_layout_index_t layout = 0; layout < xkb_keymap_num_layouts_for_key(keymap.get(), keycode);
         ++layout)
        if (const auto levels = levels_of(keymap.get(), keycode, layout); makes_latin(levels)) return levels;
    if (const auto us = us_levels_of(xkb_keymap_key_get_name(keymap.get(), keycode)); makes_latin(us))
        return us;
    return typed;
}

std::optional<std::uint32_t> key_symbol(std::uint32_t keycode, std::uint32_t x_state) {
    const Keymap keymap = display_keymap();
    if (!keymap || !xkb_keymap_key_get_name(keymap.get(), keycode)) return std::nullopt;
    const State state = state_of(keymap.get(), modifiers_of(keymap.get(), x_state), layout_of(x_state));
    if (!state) return std::nullopt;
    return xkb_state_key_get_one_sym(state.get(), keycode);
}
