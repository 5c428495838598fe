#pragma once

#include "db/database.h"

class MainWindow;

namespace app::credentials {

// Installs this controller's MainWindow handlers.
void wire(MainWindow &window, db::Store store);

}  // namespace app::credentials
