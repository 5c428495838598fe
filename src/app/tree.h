#pragma once

#include "db/database.h"

class MainWindow;

namespace app::tree {

// Installs this controller's MainWindow handlers.
void wire(MainWindow &window, db::Store store);

}  // namespace app::tree

namespace app::tree {

// Rebuilds the visible tree rows from the store (locked by the caller) into `servers`.
db::DbResult<void> refresh_servers_list(MainWindow &window, db::Database &database);

}  // namespace app::tree
