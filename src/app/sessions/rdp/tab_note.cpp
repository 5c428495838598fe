/*
 * Shows a note and arms a timer to clear it.
 */
#include "app/sessions/rdp/tab_note.h"

#include <QPointer>
#include <QTimer>

namespace app::sessions::rdp {

void show_tab_note(MainWindow &window, const QString &note) {
    window.set_rdp_notice(note);
    const int id = window.get_active_connection_tab();
    QTimer::singleShot(NOTE_SHOWN_MS, &window, [window = QPointer<MainWindow>(&window), id, note] {
        // If B replaces A after 4 s, A's timer at 10 s finds B and leaves it.
        if (window && window->get_active_connection_tab() == id && window->get_rdp_notice() == note)
            window->set_rdp_notice(QString());
    });
}

}  // namespace app::sessions::rdp
