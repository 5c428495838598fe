#include "app/sessions/rdp/session.h"

#include "app/sessions/rdp/clipboard.h"
#include "app/sessions/rdp/tabs.h"
#include "window/main_window.h"

namespace app::sessions::rdp {

void wire(MainWindow &window, db::Store store, RdpSessionState state) {
    attach_clipboard(window);
    const WeakWindow weak = as_weak(window);
    window.on_connect_rdp(
        [weak, store, state](int id, const QString &address, const QString &port, const QString &username,
                             const QString &password, const QString &resolution, bool clipboard, bool audio,
                             bool microphone, const QString &security, const QString &quality) {
            MainWindow *alive = weak.upgrade();
            if (!alive) return;
            connect(*alive, store, state,
                    {id, address, port, username, password, resolution, clipboard, audio, microphone,
                     security, quality});
        });
    window.on_close_tab([weak, state](int tab) { close_tab(weak.upgrade(), state, tab); });
    window.on_switch_tab([weak, state](int tab) {
        if (MainWindow *alive = weak.upgrade()) switch_tab(*alive, state, tab);
    });
    window.on_toggle_sidebar([weak] {
        if (MainWindow *alive = weak.upgrade()) alive->set_sidebar_visible(!alive->get_sidebar_visible());
    });
}

}  // namespace app::sessions::rdp
