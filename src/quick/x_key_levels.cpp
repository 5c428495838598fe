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

}  // namespace

std::optional<terminal::KeyLevels> key_levels(const QKeyEvent &press) {
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    const xkb_keycode_t keycode = press.nativeScanCode();
    if (!x11 || keycode == 0) return std::nullopt;
    // Qt's own connection, on which Qt has already set up the keyboard extension.
    xcb_connection_t *connection = x11->connection();
    const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device == -1) return std::nullopt;
    const Context context(xkb_context_new(
        xkb_context_flags(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES)));
    if (!context) return std::nullopt;
    const Keymap keymap(
        xkb_x11_keymap_new_from_device(context.get(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) return std::nullopt;
    const State state(xkb_state_new(keymap.get()));
    if (!state) return std::nullopt;
    const xkb_mod_mask_t shift = 1u << xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_SHIFT);
    // X's key events carry the layout (the group) they were typed with in bits 13 and 14.
    const xkb_layout_index_t group = (press.nativeModifiers() >> 13) & 3;
    const auto character = [&](xkb_mod_mask_t modifiers) {
        xkb_state_update_mask(state.get(), modifiers, 0, 0, 0, 0, group);
        return char32_t(xkb_state_key_get_utf32(state.get(), keycode));
    };
    return terminal::KeyLevels{character(0), character(shift)};
}
