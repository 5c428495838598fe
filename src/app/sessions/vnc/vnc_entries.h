#pragma once

#include <QString>

#include "db/database.h"

class MainWindow;

// VNC entries of the connection tree: add one, load one into the inspector, save the form.
// UI thread, with the store locked for the length of each.
namespace app::vnc_session {

inline constexpr const char *SAVED_TEXT = "Saved";
inline constexpr const char *SAVE_FAILED_TEXT = "Error saving settings";

// The inspector's values, as its Save passes them.
struct SaveRequest {
    int id = -1;
    QString host, port, username, password, security_mode;
    bool view_only = false;
    bool shared = true;
    QString color_depth;
    bool clipboard = true;
};

void add_server(MainWindow &window, const db::Store &store, const QString &name);
void load_details(MainWindow &window, const db::Store &store, int id);
void save_details(MainWindow &window, const db::Store &store, const SaveRequest &request);

}  // namespace app::vnc_session
