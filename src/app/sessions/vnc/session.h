#pragma once

#include "db/database.h"

class MainWindow;

namespace app::vnc_session {

// Installs this controller's MainWindow handlers.
void wire(MainWindow &window, db::Store store);

}  // namespace app::vnc_session
