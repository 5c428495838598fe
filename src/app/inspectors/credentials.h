#pragma once

#include <memory>

#include "app/inspectors/folder_picker.h"
#include "db/database.h"

class MainWindow;

namespace app::credentials {

inline constexpr const char *FOLDER_PICKER_TITLE = "Select Folder to Share with Remote Desktop";
inline constexpr const char *SAVE_FEEDBACK = "Saved ✓";

// Installs the handlers of load_server_details, save_server_details and browse_folder. The
// shared folder is chosen with the desktop's folder chooser, or with `picker` when given.
void wire(MainWindow &window, db::Store store);
void wire(MainWindow &window, db::Store store, std::shared_ptr<FolderPicker> picker);

}  // namespace app::credentials
