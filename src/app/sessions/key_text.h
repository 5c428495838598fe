#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Turns a Qt key event into the key's text that the RDP and VNC key handlers take.
namespace app::sessions {

struct QtKey {
    int key = 0;             // Qt::Key
    QString text;            // QKeyEvent::text()
    uint32_t x_keycode = 0;  // 0 where the platform gives none
    bool ctrl = false;
    bool shift = false;
    bool pressed = true;
    bool auto_repeat = false;
};

// The key text to send, or none for events that send nothing (auto-repeat releases).
// Left and right modifiers are told apart by their X keycode; Ctrl+letter gives the
// letter rather than its control character.
std::optional<QString> key_text_for(const QtKey &event);

}  // namespace app::sessions
