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
// A session tab and the inspector share `vnc_view_only` and its lock, and the tab in front shows
// its own. The inspector's value is kept while tabs are in front and given back, with the lock the
// policy sets now, when the inspector returns for the same entry: never what a tab last had.
class InspectorViewOnly {
public:
    explicit InspectorViewOnly(const MainWindow &window);
    void on_active_tab_changed(MainWindow &window);

private:
    bool inspector_shown_;
    int id_ = -1;  // the VNC entry whose value is kept, or none
    bool view_only_ = false;
};

}  // namespace app::vnc_session
