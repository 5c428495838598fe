#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Key texts of the session view as X11 keysyms, and the keys a VNC tab holds down.
namespace app::sessions::vnc {

// The keysym of a one-character key text (the view's codes for special keys included); none
// for keys that send nothing.
std::optional<uint32_t> keysym_from_key_text(const QString &text);

inline constexpr size_t MAX_HELD_KEYS = 32;

// The keysyms whose press was sent and whose release was not, in press order, each with the key
// of this computer's keyboard that pressed it: the platform's code for the key (the X keycode),
// 0 where the event gives none.
class HeldKeys {
public:
    // The keysym to send for this press, or none when it sends nothing: a key held already (a
    // repeat) sends the keysym it was pressed as, whatever the key text says now; a new press
    // sends its keysym unless every slot is taken.
    std::optional<uint32_t> press(std::optional<uint32_t> keysym, uint32_t physical_key);
    // The keysym to send for this release: the one the same key was pressed as, whatever the
    // modifiers are by now. A release whose key is not held (or not known) lets go of its own
    // keysym, or of a letter held in the other case only (a letter pressed with Shift and let go
    // after Shift), and is sent also when nothing was held; none when it has no keysym.
    std::optional<uint32_t> release(std::optional<uint32_t> keysym, uint32_t physical_key);
    // Every held keysym, last pressed first; nothing stays held.
    std::vector<uint32_t> take_all();
    bool empty() const { return keys_.empty(); }

private:
    struct Held {
        uint32_t keysym;
        uint32_t physical_key;
    };
    std::vector<Held>::iterator held_by(uint32_t physical_key);
    std::vector<Held>::iterator holding(uint32_t keysym);
    void remove(std::vector<Held>::iterator held);

    std::vector<Held> keys_;
};

}  // namespace app::sessions::vnc
