/*
 * Defines wire with an empty body; it ignores both arguments.
 */
#include "app/sessions/vnc/vnc_session.h"

#include "window/main_window.h"

namespace app::vnc_session {

void wire(MainWindow &, db::Store) {}

}  // namespace app::vnc_session
