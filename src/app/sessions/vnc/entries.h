#pragma once

#include <QString>

#include <memory>

#include "app/inspectors/form_save.h"
#include "app/sessions/vnc/form.h"
#include "db/database.h"

class MainWindow;

// VNC entries of the connection tree (the tree adds them): load one into the inspector, save the
// form. UI thread; a load reads on a thread of its own, a save writes on the store's writer thread.
namespace app::sessions::vnc {

inline constexpr const char *SAVED_TEXT = "Saved";
inline constexpr const char *SAVE_FAILED_TEXT = "Error saving settings";
inline constexpr const char *SAVE_FAILED_CAUSE_TEXT =
    "Could not save the connection settings. Please try again.";

void load_details(MainWindow &window, const db::Store &store, int id);

// A refused port is shown at once and writes nothing. Otherwise the form and the password are
// written off the UI thread (a busy store, the secret service), both or neither; the outcome
// reaches the window when they have been: "Saved" and a refreshed tree, or "Error saving
// settings" with the cause.
void save_details(MainWindow &window, const db::Store &store,
                  const std::shared_ptr<inspectors::PendingSaves> &pending, const FormValues &request);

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

}  // namespace app::sessions::vnc
