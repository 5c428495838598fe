#pragma once

#include "db/database.h"

class MainWindow;

namespace app::startup {

// Routes certificate questions from protocol threads to the window's trust dialog.
void wire_cert_bridge(MainWindow &window);

// Declines a pending certificate question at once and every later one; called as the UI ends.
void close_cert_bridge();

// Applies the stored preferences and installs their handlers.
void wire_post_db(MainWindow &window, db::Store store, db::CrashConsent consent);

}  // namespace app::startup
