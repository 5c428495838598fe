/*
 * Supplies a wire that installs no handlers and ignores its arguments.
 */
#include "app/vnc_session.h"

#include "main_window.h"

namespace app::vnc_session {

void wire(MainWindow &, db::Store) {}

}  // namespace app::vnc_session
