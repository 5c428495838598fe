/*
 * Chooses the keysym sent for a key and remembers which presses still await their release.
 * keysym_to_send() prefers the platform's keysym to the key text; the stroke then passes through
 * HeldKeys, which may replace it with the one sent at the press, and key_message() encodes the
 * result. Press and release must match because a key's text can change while it is down, as when
 * Shift goes up first; released under another keysym, the first would stay down on the server.
 */
#include "app/sessions/vnc/keys.h"

#include <QList>

#include "vnc/messages.h"

#include <algorithm>

namespace app::sessions::vnc {
namespace {

// Keysyms of the special key codes, by code point.
std::optional<uint32_t> special_keysym(char32_t code) {
    switch (code) {
        case 0x0008:
            return 0xFF08;  // BackSpace
        case 0x0009:
            return 0xFF09;  // Tab
        case 0x000A:
        case 0x000D:
            return 0xFF0D;  // Return
        case 0x0010:
            return 0xFFE1;  // Shift_L
        case 0x0011:
            return 0xFFE3;  // Control_L
        case 0x0012:
            return 0xFFE9;  // Alt_L
        case 0x0013:
            return 0xFFEA;  // Alt_R (AltGr)
        case 0x0015:
            return 0xFFE2;  // Shift_R
        case 0x0016:
            return 0xFFE4;  // Control_R
        case 0x0017:
            return 0xFFEB;  // Super_L
        case 0x0018:
            return 0xFFEC;  // Super_R
        case 0x0019:
            return 0xFE20;  // ISO_Left_Tab
        case 0x001B:
            return 0xFF1B;  // Escape
        case 0x007F:
            return 0xFFFF;  // Delete
        case 0xF700:
            return 0xFF52;  // Up
        case 0xF701:
            return 0xFF54;  // Down
        case 0xF702:
            return 0xFF51;  // Left
        case 0xF703:
            return 0xFF53;  // Right
        case 0xF727:
            return 0xFF63;  // Insert
        case 0xF729:
            return 0xFF50;  // Home
        case 0xF72B:
            return 0xFF57;  // End
        case 0xF72C:
            return 0xFF55;  // Prior
        case 0xF72D:
            return 0xFF56;  // Next
        case 0xF72F:
            return 0xFF14;  // Scroll_Lock
        case 0xF735:
            return 0xFF67;  // Menu
        default:
            break;
    }
    // One offset serves the whole run: 0xF704 gives 0xFFBE (F1), 0xF70F gives 0xFFC9 (F12).
    if (code >= 0xF704 && code <= 0xF70F) return uint32_t(code) + 0x08BA;  // F1 .. F12
    return std::nullopt;
}

bool is_ascii_letter(uint32_t keysym) {
    return (keysym >= 0x41 && keysym <= 0x5A) || (keysym >= 0x61 && keysym <= 0x7A);
}

// 0x41 (A) becomes 0x61 (a) and back. This holds for ASCII letters only, so is_ascii_letter() must
// be asked first.
uint32_t toggle_ascii_case(uint32_t keysym) { return keysym ^ 0x20; }

}  // namespace

std::optional<uint32_t> keysym_from_key_text(const QString &text) {
    // Counted in code points: a character that takes two QChars is still one. Empty or longer text
    // gives none.
    const auto codes = text.toUcs4();
    if (codes.size() != 1) return std::nullopt;
    const char32_t code = codes.front();
    // Must come before the control range is refused, since Tab, Return, Escape and others lie in
    // it.
    if (const auto special = special_keysym(code)) return special;
    if (code < 0x20 || (code >= 0x80 && code <= 0x9F)) return std::nullopt;
    if (code >= 0xF700 && code <= 0xF8FF) return std::nullopt;
    // Latin-1 characters are their own keysyms (0xE9 stays 0xE9); later ones get an offset, so the
    // euro sign, 0x20AC, gives 0x010020AC.
    if (code <= 0xFF) return uint32_t(code);
    return uint32_t(code) + 0x01000000;
}

std::optional<uint32_t> keysym_to_send(uint32_t keysym, const QString &text) {
    constexpr uint32_t VOID_SYMBOL = 0xFFFFFF;
    // Unlike 0, this value does not fall back to the key text: the key sends nothing.
    if (keysym == VOID_SYMBOL) return std::nullopt;
    return keysym != 0 ? std::optional(keysym) : keysym_from_key_text(text);
}

std::vector<uint8_t> key_message(const KeyStroke &key, bool down) {
    return key.key_code != 0 ? ::vnc::encode_qemu_key_event(key.keysym, key.key_code, down)
                             : ::vnc::encode_key_event(key.keysym, down);
}

std::vector<HeldKeys::Held>::iterator HeldKeys::held_by(uint32_t x_keycode) {
    // Any number of keys may be held with an unknown code, so 0 must match none of them.
    if (x_keycode == 0) return keys_.end();
    return std::find_if(keys_.begin(), keys_.end(),
                        [x_keycode](const Held &held) { return held.x_keycode == x_keycode; });
}

std::vector<HeldKeys::Held>::iterator HeldKeys::holding(uint32_t keysym) {
    return std::find_if(keys_.begin(), keys_.end(),
                        [keysym](const Held &held) { return held.stroke.keysym == keysym; });
}

void HeldKeys::remove(std::vector<Held>::iterator held) {
    *held = keys_.back();
    keys_.pop_back();
}

std::optional<KeyStroke> HeldKeys::press(std::optional<KeyStroke> key, uint32_t x_keycode) {
    // The physical key is looked up first, so a repeat adds no second entry and keeps its keysym
    // when a modifier has changed, even if `key` is empty by now.
    if (const auto held = held_by(x_keycode); held != keys_.end()) return held->stroke;
    if (!key) return std::nullopt;
    // Another key with a keysym already held takes no slot of its own.
    if (const auto held = holding(key->keysym); held != keys_.end()) return held->stroke;
    // With 32 keys held a further press is not sent, as its release could not be tracked.
    if (keys_.size() >= MAX_HELD_KEYS) return std::nullopt;
    keys_.push_back({*key, x_keycode});
    return key;
}

std::optional<KeyStroke> HeldKeys::release(std::optional<KeyStroke> key, uint32_t x_keycode) {
    auto held = held_by(x_keycode);
    if (held == keys_.end()) {
        if (!key) return std::nullopt;
        held = holding(key->keysym);
        // With no known X keycode, a key pressed as A (0x41) and released as a (0x61) is missed by
        // the first search and found by this one.
        if (held == keys_.end() && is_ascii_letter(key->keysym))
            held = holding(toggle_ascii_case(key->keysym));
        if (held == keys_.end()) return key;
    }
    // Copied first, because remove() overwrites the entry.
    const KeyStroke pressed_as = held->stroke;
    remove(held);
    return pressed_as;
}

std::vector<KeyStroke> HeldKeys::take_all() {
    std::vector<KeyStroke> released;
    for (auto held = keys_.rbegin(); held != keys_.rend(); ++held) released.push_back(held->stroke);
    keys_.clear();
    return released;
}

}  // namespace app::sessions::vnc
