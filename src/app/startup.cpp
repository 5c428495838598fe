/*
 * Defines an empty wire_post_db: no preference is read, no handler installed.
 */
#include "app/startup.h"

#include "main_window.h"

namespace app::startup {

void wire_post_db(MainWindow &, db::Store, db::CrashConsent) {}

}  // namespace app::startup
