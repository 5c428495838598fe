#include "app/sessions/rdp/input.h"

#include "app/sessions/rdp/input_controller.h"
#include "window/main_window.h"

#include <memory>

namespace app::sessions::rdp {

void wire_input(MainWindow &window) {
    auto weak = as_weak(window);
    auto controller = std::make_shared<RdpInputController>([weak] {
        MainWindow *alive = weak.upgrade();
        return alive ? double(alive->scale_factor()) : 1.0;
    });
    window.on_rdp_mouse_event(
        [controller](double x, double y, double width, double height, int button, bool pressed, bool move) {
            controller->mouse_event(float(x), float(y), float(width), float(height), button, pressed, move);
        });
    window.on_rdp_scroll_event(
        [controller](double x, double y, double width, double height, double dx, double dy) {
            controller->scroll_event(float(x), float(y), float(width), float(height), float(dx), float(dy));
        });
    window.on_rdp_key_event([controller](const QString &text, bool pressed, int x_keycode, int locks) {
        controller->key_event(text, pressed, uint32_t(x_keycode), locks);
    });
    window.on_rdp_focus_lost([controller] { controller->focus_lost(); });
    QObject::connect(&window, &MainWindow::window_has_keyboard_changed, &window, [weak, controller] {
        MainWindow *alive = weak.upgrade();
        if (alive && !alive->get_window_has_keyboard()) controller->focus_lost();
    });
    window.on_send_cad([controller] { controller->send_cad(); });
    window.on_rdp_resize([controller](double width, double height) { controller->resize(width, height); });
}

}  // namespace app::sessions::rdp
