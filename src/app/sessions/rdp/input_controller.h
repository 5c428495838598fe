#pragma once

#include "app/sessions/rdp/held_input.h"

#include <QString>

#include <functional>

// Turns what the user does in the RDP session view into input events on the active tab's
// queue. UI thread only; nothing here waits on a queue.
namespace app::sessions::rdp {

class RdpInputController {
public:
    // `scale_factor` gives the window's physical pixels per logical pixel.
    explicit RdpInputController(std::function<double()> scale_factor);

    // `native_scan_code` names the key of this computer's keyboard (the X keycode), 0 where the
    // event tells none: the key goes as its own scancode, else as the key `text` names.
    void key_event(const QString &text, bool pressed, uint32_t native_scan_code = 0);
    void mouse_event(float x, float y, float view_width, float view_height, int button, bool pressed,
                     bool move);
    void scroll_event(float x, float y, float view_width, float view_height, float delta_x, float delta_y);
    void focus_lost();
    void send_cad();
    void resize(double view_width, double view_height);

private:
    enum class CapsLock { Unknown, Off, On };

    void flush_pending();
    void sync_caps_lock(const ::rdp::InputSender &sender, const QString &text);
    void send_unicode(uint32_t tab, const ::rdp::InputSender &sender, const QString &text, uint16_t flags);

    std::function<double()> scale_factor_;
    HeldInput input_;
    bool shift_held_ = false;
    CapsLock synced_caps_lock_ = CapsLock::Off;
    float vertical_wheel_remainder_ = 0.0f;
    float horizontal_wheel_remainder_ = 0.0f;
};

}  // namespace app::sessions::rdp
