#pragma once

#include "db/database.h"

class MainWindow;

namespace app::inspectors {

// Tells the user, once, in the connection-error dialog (after the one it shows, if any), when the
// key of the local password copies is not the one the store's copies were made with: made anew, or
// another key put in its place; or when its file is there but cannot be read
// (db::Database::on_local_key_notice): which key, why, which entries' copies can no longer be
// read, and what to do. The store is looked at at once, as the start reads
// it, so that a key gone since the last run is told at the start.
void wire_local_key_notice(MainWindow &window, const db::Store &store);

}  // namespace app::inspectors
