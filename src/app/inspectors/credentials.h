#pragma once

#include <memory>

#include "app/inspectors/folder_picker.h"
#include "db/database.h"

class MainWindow;

namespace app::credentials {

inline constexpr const char *FOLDER_PICKER_TITLE = "Select Folder to Share with Remote Desktop";
inline constexpr const char *SAVE_FEEDBACK = "Saved ✓";
// The failed save's message; the cause follows after an empty line.
inline constexpr const char *SAVE_FAILED = "Could not save the connection settings. Please try again.";

// Installs the handlers of load_server_details, save_server_details and browse_folder. The
// shared folder is chosen with the desktop's folder chooser, or with `picker` when given. A save
// runs on the store's writer thread; `server_details_saving` is true until it has ended.
void wire(MainWindow &window, db::Store store);
void wire(MainWindow &window, db::Store store, std::shared_ptr<FolderPicker> picker);

}  // namespace app::credentials
