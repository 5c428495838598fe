#pragma once

#include <cstdint>
#include <memory>

#include "app/inspectors/folder_picker.h"
#include "db/database.h"
#include "ssh/session.h"

class MainWindow;

namespace app::sessions::ssh {

// Installs this controller's MainWindow handlers: SSH entries, tabs, terminal input and sizing.
void wire(MainWindow &window, db::Store store);
// The same with the key-file picker given (tests script it), and how long a server may keep a
// starting ssh waiting before its tab ends (tests shorten it).
void wire(MainWindow &window, db::Store store, std::shared_ptr<FilePicker> picker,
          ::ssh::session::LoginLimits login_limits = {});

}  // namespace app::sessions::ssh
