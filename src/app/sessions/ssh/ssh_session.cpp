/*
 * A wire overload that ignores its window and store and installs nothing.
 */
#include "app/sessions/ssh/ssh_session.h"

#include "window/main_window.h"

namespace app::ssh_session {

void wire(MainWindow &, db::Store) {}

}  // namespace app::ssh_session
