#pragma once

#include "rdp/types.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace rdp {
class SessionRecord;
}

// Turns what the user does in the RDP session view into input events on the active tab's
// queue. UI thread only; nothing here waits on a queue.
namespace app::sessions::rdp {

class RdpInputController {
public:
    // `scale_factor` gives the window's physical pixels per logical pixel.
    explicit RdpInputController(std::function<double()> scale_factor);

    // `x_keycode` names the key of this computer's keyboard, 0 where the
    // event tells none: the key goes as its own scancode, else as the key `text` names. `locks`
    // are the lock keys on here before the key (KBD_SYNC_CAPS_LOCK, KBD_SYNC_NUM_LOCK), -1 where
    // the event does not tell: a press finds the server's Num Lock in step with this one.
    void key_event(const QString &text, bool pressed, uint32_t x_keycode = 0, int locks = -1);
    void mouse_event(float x, float y, float view_width, float view_height, int button, bool pressed,
                     bool move);
    void scroll_event(float x, float y, float view_width, float view_height, float delta_x, float delta_y);
    // The session the input last went to lets go of all it holds down.
    void focus_lost();
    void send_cad();
    void resize(double view_width, double view_height);

private:
    enum class CapsLock { Unknown, Off, On };

    // The Caps Lock state a letter typed tells, with the Shift held.
    std::optional<CapsLock> caps_lock_of_letter(const QString &text) const;
    // Announces the lock states when a letter's Caps Lock or the Num Lock here differs from what
    // the server was last told.
    void sync_locks(const ::rdp::InputSender &sender, const QString &text, int locks);
    void send_unicode(const ::rdp::InputSender &sender, const QString &text, uint16_t flags);

    std::function<double()> scale_factor_;
    // The session that holds what the keys and buttons pressed; none since a focus loss.
    std::weak_ptr<::rdp::SessionRecord> input_went_to_;
    bool shift_held_ = false;
    CapsLock synced_caps_lock_ = CapsLock::Off;
    std::optional<bool> synced_num_lock_;  // none: not told since the start or a focus loss
    float vertical_wheel_remainder_ = 0.0f;
    float horizontal_wheel_remainder_ = 0.0f;
};

}  // namespace app::sessions::rdp
