#pragma once

#include "app/sessions/rdp/tab_state.h"
#include "db/database.h"

class MainWindow;

namespace app::sessions::rdp {

// Installs the RDP connect, tab, sidebar and input handlers over the shared session state.
void wire(MainWindow &window, db::Store store, RdpSessionState state);

}  // namespace app::sessions::rdp
