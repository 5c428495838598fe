#pragma once

#include "app/sessions/rdp/tab_state.h"
#include "db/database.h"
#include "window/main_window.h"

namespace app::startup {

// Installs the controllers' handlers once the store is open, in the fixed order backup, tree,
// credentials, RDP input, RDP session, SSH, VNC.
void wire_controllers(MainWindow &window, const db::Store &store,
                      const sessions::rdp::RdpSessionState &state);

}  // namespace app::startup
