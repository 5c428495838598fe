/*
 * Connects the main window's RDP signals to the code that handles them. Input goes to one
 * controller that the handlers share and keep alive, while connecting, closing and switching tabs
 * go to free functions with the shared session state. Handlers that need the window hold it weakly
 * and look it up on each call, so a window that is gone is noticed.
 */
#include "app/sessions/rdp/session.h"

#include "app/sessions/rdp/clipboard.h"
#include "app/sessions/rdp/input.h"
#include "app/sessions/rdp/tabs.h"
#include "window/main_window.h"

#include <memory>

namespace app::sessions::rdp {
namespace {

// The session view's keyboard, pointer, focus and size, and the toolbar's Ctrl+Alt+Del.
void wire_input(MainWindow &window) {
    auto weak = as_weak(window);
    // The scale is asked for through this callback instead of being stored, so a window moved to
    // another screen is followed; 1.0 stands in once the window is gone.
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
    // The signal reports gain and loss alike, and only a loss is passed on. With the window as
    // context object, Qt drops the connection when the window is destroyed.
    QObject::connect(&window, &MainWindow::window_has_keyboard_changed, &window, [weak, controller] {
        MainWindow *alive = weak.upgrade();
        if (alive && !alive->get_window_has_keyboard()) controller->focus_lost();
    });
    window.on_send_cad([controller] { controller->send_cad(); });
    window.on_rdp_resize([controller](double width, double height) { controller->resize(width, height); });
}

}  // namespace

// The handlers keep copies of the state, and these share the same tabs and threads through its
// shared pointers.
void wire(MainWindow &window, db::Store store, RdpSessionState state) {
    attach_clipboard(window);
    wire_input(window);
    const WeakWindow weak = as_weak(window);
    window.on_connect_rdp(
        [weak, store, state](int id, const QString &address, const QString &port, const QString &username,
                             const QString &password, const QString &resolution, bool clipboard, bool audio,
                             bool microphone, const QString &security, const QString &quality) {
            MainWindow *alive = weak.upgrade();
            if (!alive) return;
            // The braces fill the request by position. Neighbouring strings or flags put in the
            // wrong order would still compile, so keep this list in step with the signal's
            // parameters.
            connect(*alive, store, state,
                    {id, address, port, username, password, resolution, clipboard, audio, microphone,
                     security, quality});
        });
    // Unlike the other tab handlers, this one runs even without a window: close_tab then receives
    // null and must cope with it.
    window.on_close_tab([weak, state](int tab) { close_tab(weak.upgrade(), state, tab); });
    window.on_switch_tab([weak, state](int tab) {
        if (MainWindow *alive = weak.upgrade()) switch_tab(*alive, state, tab);
    });
    window.on_toggle_sidebar([weak] {
        if (MainWindow *alive = weak.upgrade()) alive->set_sidebar_visible(!alive->get_sidebar_visible());
    });
}

}  // namespace app::sessions::rdp
