/*
 * Installs no handlers: wire accepts both arguments and ignores them.
 */
#include "app/credentials.h"

#include "main_window.h"

namespace app::credentials {

void wire(MainWindow &, db::Store) {}

}  // namespace app::credentials
