#pragma once

#include <cstdint>
#include <memory>

#include "app/inspectors/folder_picker.h"
#include "db/database.h"
#include "ssh/command.h"

class MainWindow;

namespace app::ssh_session {

// Installs this controller's MainWindow handlers: SSH entries, tabs, terminal input and sizing.
void wire(MainWindow &window, db::Store store);
// The same with the key-file picker given (tests script it), and the seconds ssh may take to
// reach a server and hear its first words (tests shorten them).
void wire(MainWindow &window, db::Store store, std::shared_ptr<FilePicker> picker,
          std::uint32_t connect_timeout_secs = ssh::command::CONNECT_TIMEOUT_SECS);

}  // namespace app::ssh_session
