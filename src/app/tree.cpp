/*
 * Leaves window and store untouched: wiring installs no handlers, refreshing just returns success.
 */
#include "app/tree.h"

#include "main_window.h"

namespace app::tree {

void wire(MainWindow &, db::Store) {}

}  // namespace app::tree

namespace app::tree {

db::DbResult<void> refresh_servers_list(MainWindow &, db::Database &) { return {}; }

}  // namespace app::tree
