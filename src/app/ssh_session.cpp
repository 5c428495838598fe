/*
 * Defines an empty wire: calling it installs no handlers at all.
 */
#include "app/ssh_session.h"

#include "main_window.h"

namespace app::ssh_session {

void wire(MainWindow &, db::Store) {}

}  // namespace app::ssh_session
