#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Key texts of the session view as X11 keysyms, and the keys a VNC tab holds down.
namespace app::sessions::vnc {

// The keysym of a one-character key text (the view's codes for special keys included); none
// for keys that send nothing. For key events that bring no keysym of the platform's.
std::optional<uint32_t> keysym_from_key_text(const QString &text);

// The keysym to send for a key: the one the platform gave it with the modifiers held (`keysym`,
// 0 when it gave none), else the one of its key text.
std::optional<uint32_t> keysym_to_send(uint32_t keysym, const QString &text);

// A key as it goes to the server: its keysym, and where the server takes keys by their code, the
// key's XT keycode (0: the keysym alone).
struct KeyStroke {
    uint32_t keysym = 0;
    uint32_t key_code = 0;
    bool operator==(const KeyStroke &) const = default;
};

// The KeyEvent, or QEMU's extended key event when the stroke has a key code.
std::vector<uint8_t> key_message(const KeyStroke &key, bool down);

inline constexpr size_t MAX_HELD_KEYS = 32;

// The keys whose press was sent and whose release was not, in press order, each with the X keycode
// of the key of this computer's keyboard that pressed it, 0 where the event gives none.
class HeldKeys {
public:
    // What to send for this press, or none when it sends nothing: a key held already (a repeat)
    // sends what it was pressed as, whatever the key text says now; a new press sends its stroke
    // unless every slot is taken.
    std::optional<KeyStroke> press(std::optional<KeyStroke> key, uint32_t x_keycode);
    // What to send for this release: what the same key was pressed as, whatever the modifiers
    // are by now. A release whose key is not held (or not known) lets go of its own keysym, or of
    // a letter held in the other case only (a letter pressed with Shift and let go after Shift),
    // and is sent also when nothing was held; none when it has no keysym.
    std::optional<KeyStroke> release(std::optional<KeyStroke> key, uint32_t x_keycode);
    // Every held key, last pressed first; nothing stays held.
    std::vector<KeyStroke> take_all();
    bool empty() const { return keys_.empty(); }

private:
    struct Held {
        KeyStroke stroke;
        uint32_t x_keycode;
    };
    std::vector<Held>::iterator held_by(uint32_t x_keycode);
    std::vector<Held>::iterator holding(uint32_t keysym);
    void remove(std::vector<Held>::iterator held);

    std::vector<Held> keys_;
};

}  // namespace app::sessions::vnc
