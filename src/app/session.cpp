/*
 * The one function here takes its arguments and does nothing with them.
 */
#include "app/session.h"

#include "main_window.h"

namespace app::session {

void wire(MainWindow &, db::Store, RdpSessionState) {}

}  // namespace app::session
