#pragma once

#include "db/database.h"

class MainWindow;

namespace app::sessions::vnc {

// Installs this controller's MainWindow handlers.
void wire(MainWindow &window, db::Store store);

}  // namespace app::sessions::vnc
