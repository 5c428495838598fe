/*
 * An empty wire: it installs no handlers and uses neither argument.
 */
#include "app/transfer.h"

#include "main_window.h"

namespace app::transfer {

void wire(MainWindow &, db::Store) {}

}  // namespace app::transfer
