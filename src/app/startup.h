#pragma once

#include "db/database.h"

class MainWindow;

namespace app::startup {

// Routes certificate questions from protocol threads to the window's trust dialog.
void wire_cert_bridge(MainWindow &window);

// Applies the stored preferences and installs their handlers.
void wire_post_db(MainWindow &window, db::Store store, db::CrashConsent consent);

}  // namespace app::startup
