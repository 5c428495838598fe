/*
 * Connects the window's VNC callbacks to the code that serves them. wire() creates one VncTabs for
 * the window and hands each callback what it needs: loading and saving get the store, while
 * connecting, tab switching and input go to the tabs through with_tabs(). watch_window() adds what
 * follows from the window's own changes: the tab in front, the keyboard focus and the port field.
 * The callbacks share ownership of the tabs but refer to the window weakly, so they do not keep it
 * alive.
 */
#include "app/sessions/vnc/session.h"

#include <memory>

#include "app/sessions/vnc/entries.h"
#include "app/sessions/vnc/input.h"
#include "app/sessions/vnc/port.h"
#include "app/sessions/vnc/tabs.h"
#include "window/main_window.h"

namespace app::sessions::vnc {
namespace {

// Runs `action` with the tabs and the window while the window exists.
template <class Action>
auto with_tabs(const WeakWindow &weak, const std::shared_ptr<VncTabs> &tabs, Action action) {
    // The tabs are captured strongly: once wire() has returned, these callbacks are what keeps
    // them alive.
    return [weak, tabs, action](auto &&...args) {
        // With the window gone the event is dropped without touching the tabs.
        if (MainWindow *window = weak.upgrade()) action(*tabs, *window, args...);
    };
}

void watch_window(MainWindow &window, const std::shared_ptr<VncTabs> &tabs) {
    // Weak, unlike in with_tabs(), so that these connections do not prolong the life of the tabs.
    const std::weak_ptr<VncTabs> weak = tabs;
    // Made while wiring, so it starts from the window's state at that moment; the connection below
    // shares ownership and keeps it alive.
    auto view_only = std::make_shared<InspectorViewOnly>(window);
    QObject::connect(&window, &MainWindow::active_connection_tab_changed, &window,
                     [weak, view_only, &window] {
                         // The tab left behind lets go of its held input first, then the
                         // inspector's view-only value is dealt with.
                         if (auto alive = weak.lock()) alive->on_active_tab_changed();
                         view_only->on_active_tab_changed(window);
                     });
    // Keys pressed in the view and released while another client had the keyboard are let go.
    QObject::connect(&window, &MainWindow::window_has_keyboard_changed, &window, [weak, &window] {
        // Acts on losing the keyboard only; gaining it sends nothing.
        if (auto alive = weak.lock(); alive && !window.get_window_has_keyboard()) release_input(*alive);
    });
    const auto check_port = [&window] {
        window.set_vnc_port_valid(parse_vnc_port(window.get_server_port()).has_value());
    };
    QObject::connect(&window, &MainWindow::server_port_changed, &window, check_port);
    // The signal reports later changes only, so the port already in the field is checked once
    // here.
    check_port();
}

}  // namespace

void wire(MainWindow &window, db::Store store) {
    // The callbacks below are given to the window itself, so they hold it weakly and ask at each
    // call whether it still exists.
    const WeakWindow weak = as_weak(window);
    auto tabs = std::make_shared<VncTabs>(window);
    window.on_vnc_load_details([weak, store](int id) {
        if (MainWindow *alive = weak.upgrade()) load_details(*alive, store, id);
    });
    // One object shared by all saves of this window; each call of the handler passes the same one
    // on.
    auto pending = std::make_shared<inspectors::PendingSaves>();
    window.on_save_vnc_details(
        [weak, store, pending](int id, const QString &host, const QString &port, const QString &username,
                               const QString &password, const QString &security_mode, bool view_only,
                               bool shared, const QString &color_depth, bool clipboard) {
            // The values fill FormValues by position, so their order must stay that of its fields.
            // Two strings or two flags exchanged would still compile.
            if (MainWindow *alive = weak.upgrade())
                save_details(*alive, store, pending,
                             {id, host, port, username, password, security_mode, view_only, shared,
                              color_depth, clipboard});
        });
    window.on_connect_vnc(
        with_tabs(weak, tabs,
                  [](VncTabs &t, MainWindow &, int id, const QString &host, const QString &port,
                     const QString &username, const QString &password, const QString &security_mode,
                     bool view_only, bool shared, const QString &color_depth, bool clipboard) {
                      // The same field order as for saving applies here; connect() does its own
                      // checks of host, policy and port.
                      t.connect({id, host, port, username, password, security_mode, view_only, shared,
                                 color_depth, clipboard});
                  }));
    window.on_switch_vnc_tab(
        with_tabs(weak, tabs, [](VncTabs &t, MainWindow &, int tab) { t.activate(tab); }));
    window.on_close_vnc_tab(
        with_tabs(weak, tabs, [](VncTabs &t, MainWindow &, int tab) { t.close_tab(tab); }));
    window.on_vnc_key_event(
        with_tabs(weak, tabs,
                  [](VncTabs &t, MainWindow &, const QString &text, bool pressed, int x_keycode, int keysym) {
                      // The callback brings signed ints; the keysym and keycode are handled as
                      // unsigned from here on, with 0 still meaning none.
                      key_event(t, text, pressed, uint32_t(x_keycode), uint32_t(keysym));
                  }));
    window.on_vnc_mouse_event(with_tabs(weak, tabs,
                                        [](VncTabs &t, MainWindow &, double x, double y, double view_width,
                                           double view_height, int buttons, bool pressed, bool move) {
                                            mouse_event(t, float(x), float(y), float(view_width),
                                                        float(view_height), buttons, pressed, move);
                                        }));
    window.on_vnc_scroll_event(with_tabs(weak, tabs,
                                         [](VncTabs &t, MainWindow &, double x, double y, double view_width,
                                            double view_height, double dx, double dy) {
                                             scroll_event(t, float(x), float(y), float(view_width),
                                                          float(view_height), float(dx), float(dy));
                                         }));
    // This handler uses the window too, since the toolbar's switch must show the new state.
    window.on_vnc_toggle_view_only(
        with_tabs(weak, tabs, [](VncTabs &t, MainWindow &w) { toggle_view_only(t, w); }));
    window.on_vnc_send_cad(with_tabs(weak, tabs, [](VncTabs &t, MainWindow &) { send_ctrl_alt_del(t); }));
    window.on_vnc_send_super(with_tabs(weak, tabs, [](VncTabs &t, MainWindow &) { send_super(t); }));
    window.on_vnc_area_resized(
        with_tabs(weak, tabs, [](VncTabs &t, MainWindow &, double width, double height) {
            area_resized(t, float(width), float(height));
        }));
    window.on_vnc_release_input(with_tabs(weak, tabs, [](VncTabs &t, MainWindow &) { release_input(t); }));
    // Comes last, and its port check runs at once, so the window's port state is set by the time
    // wire() returns.
    watch_window(window, tabs);
}

}  // namespace app::sessions::vnc
