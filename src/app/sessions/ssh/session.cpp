/*
 * Connects the window's SSH callbacks to one shared Controller. A generic wrapper turns each
 * action into a handler that holds the controller strongly and the window weakly, so a handler
 * called after the window is gone does nothing. Saving and connecting first pack their loose form
 * values into a Form. Changes in the measured cell or the terminal area come in by a second route,
 * through Qt signals on the window, and follow the same weak-window rule.
 */
#include "app/sessions/ssh/session.h"

#include "app/sessions/ssh/controller.h"
#include "window/main_window.h"

namespace app::sessions::ssh {

// Takes the dialog picker and leaves the login limits at the default of the longer overload's
// declaration.
void wire(MainWindow &window, db::Store store) { wire(window, std::move(store), make_dialog_file_picker()); }

void wire(MainWindow &window, db::Store store, std::shared_ptr<FilePicker> picker,
          ::ssh::session::LoginLimits login_limits) {
    // The copies captured by the handlers keep the controller alive after this function returns.
    // It must be held by a shared_ptr, because it hands out weak_from_this when it starts a
    // session.
    auto controller = std::make_shared<Controller>(std::move(store), std::move(picker), login_limits);
    const WeakWindow weak = as_weak(window);
    // Each handler runs the controller with the window while the window exists.
    const auto with = [weak, controller](auto action) {
        // The outer call fixes the action; this inner lambda takes whatever arguments the window
        // brings and passes them on after the controller and the window.
        return [weak, controller, action](auto &&...args) {
            if (MainWindow *alive = weak.upgrade()) action(*controller, *alive, args...);
        };
    };
    window.on_ssh_load_details(with([](Controller &c, MainWindow &w, int id) { c.load_details(w, id); }));
    window.on_browse_identity_file(with([](Controller &c, MainWindow &w) { c.browse_identity_file(w); }));
    // The values must arrive in exactly this order: six neighbouring ones are QStrings, so two of
    // them swapped would still compile.
    const auto form = [](int id, const QString &host, const QString &port, const QString &username,
                         const QString &identity_file, const QString &jump_host, const QString &keepalive,
                         bool forward_agent) {
        return Form{id, host, port, username, identity_file, jump_host, keepalive, forward_agent};
    };
    window.on_save_ssh_details(
        with([form](Controller &c, MainWindow &w, auto... values) { c.save_details(w, form(values...)); }));
    window.on_connect_ssh(
        with([form](Controller &c, MainWindow &w, auto... values) { c.connect(w, form(values...)); }));
    window.on_switch_ssh_tab(with([](Controller &c, MainWindow &w, int id) { c.switch_tab(w, TabId(id)); }));
    window.on_close_ssh_tab(with([](Controller &c, MainWindow &w, int id) { c.close_tab(w, TabId(id)); }));
    window.on_ssh_key(with([](Controller &c, MainWindow &w, const QString &text, bool ctrl, bool alt,
                              bool shift, bool meta) { c.key(w, text, ctrl, alt, shift, meta); }));
    window.on_ssh_paste(with([](Controller &c, MainWindow &w) { c.paste(w); }));
    window.on_ssh_copy(with([](Controller &c, MainWindow &w) { c.copy(w); }));
    window.on_ssh_mouse_down(
        with([](Controller &c, MainWindow &w, double x, double y) { c.mouse_down(w, x, y); }));
    window.on_ssh_mouse_drag(
        with([](Controller &c, MainWindow &w, double x, double y) { c.mouse_drag(w, x, y); }));
    window.on_ssh_mouse_up(with([](Controller &c, MainWindow &w) { c.mouse_up(w); }));
    window.on_ssh_wheel(with([](Controller &c, MainWindow &w, double delta, bool ctrl, double x, double y) {
        c.wheel(w, delta, ctrl, x, y);
    }));
    window.on_ssh_zoom(with([](Controller &c, MainWindow &w, int step) { c.zoom(w, step); }));
    // The cell is measured from the window's probe text: when it changes, the tabs get a new grid.
    const auto regrid = [weak, controller] {
        if (MainWindow *alive = weak.upgrade()) controller->cell_changed(*alive);
    };
    QObject::connect(&window, &MainWindow::terminal_probe_w_changed, &window, regrid);
    QObject::connect(&window, &MainWindow::terminal_probe_h_changed, &window, regrid);
    QObject::connect(&window, &MainWindow::terminal_area_changed, &window, [weak, controller] {
        if (MainWindow *alive = weak.upgrade()) controller->area_changed(*alive);
    });
}

}  // namespace app::sessions::ssh
