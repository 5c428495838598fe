#include "app/sessions/rdp/tab_note.h"

#include <QPointer>
#include <QTimer>

namespace app::rdp_tab_note {

void show(MainWindow &window, const QString &note) {
    window.set_rdp_notice(note);
    const int id = window.get_active_connection_tab();
    QTimer::singleShot(SHOWN_MS, &window, [window = QPointer<MainWindow>(&window), id, note] {
        if (window && window->get_active_connection_tab() == id && window->get_rdp_notice() == note)
            window->set_rdp_notice(QString());
    });
}

}  // namespace app::rdp_tab_note
