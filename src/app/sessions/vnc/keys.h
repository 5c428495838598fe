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

// The keysyms whose press was sent and whose release was not, in press order.
class HeldKeys {
public:
    // The keysym to send for this press or release, or none when a press finds every slot
    // taken. A release of a letter that is not held releases the held letter of the other case
    // (a key pressed with Shift and let go after Shift).
    std::optional<uint32_t> press(uint32_t keysym);
    uint32_t release(uint32_t keysym);
    // Every held keysym, last pressed first; nothing stays held.
    std::vector<uint32_t> take_all();
    bool empty() const { return keys_.empty(); }

private:
    std::vector<uint32_t> keys_;
};

}  // namespace app::sessions::vnc
