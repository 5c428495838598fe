#pragma once

#include <memory>

#include "app/transfer/file_chooser.h"
#include "db/database.h"
#include "db/transfer/store_transfer.h"

class MainWindow;

namespace app::transfer {

// Installs the Backup dialog's handlers: backup_export, backup_export_encrypted,
// backup_import_pick, backup_import_confirm and backup_import_decrypt. Exports and file reading
// run on worker threads that ask for the file through the desktop's file dialog; imports run on
// the store's writer thread, `backup_importing` true until their outcome has arrived. Shared
// folders are restored only where the shared-folder rules allow them.
void wire(MainWindow &window, db::Store store);

// The same with a given file dialog and shared-folder check.
void wire(MainWindow &window, db::Store store, std::shared_ptr<FileChooser> chooser,
          db::transfer::ShareCheck share_check);

}  // namespace app::transfer
