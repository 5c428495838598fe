#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Key texts as the session view reports them, and their PC/AT set 1 scancodes (US positions),
// for the keys whose event tells no key of the keyboard.
namespace app::sessions::rdp {

// The RDP_SCANCODE_* of a key text compared as a whole, or none (the text goes as Unicode).
std::optional<uint32_t> scancode_for(const QString &text);

// Key texts of keys without a printable character.
inline constexpr char16_t LEFT_SHIFT = 0x0010;
inline constexpr char16_t RIGHT_SHIFT = 0x0015;

}  // namespace app::sessions::rdp
