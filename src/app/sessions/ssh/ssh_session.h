#pragma once

#include <memory>

#include "app/inspectors/folder_picker.h"
#include "db/database.h"

class MainWindow;

namespace app::ssh_session {

// Installs this controller's MainWindow handlers: SSH entries, tabs, terminal input and sizing.
void wire(MainWindow &window, db::Store store);
// The same with the key-file picker given (tests script it).
void wire(MainWindow &window, db::Store store, std::shared_ptr<FilePicker> picker);

}  // namespace app::ssh_session
