#pragma once

class MainWindow;

namespace app::sessions::rdp {

// Installs the RDP keyboard, pointer, focus and resize handlers.
void wire_input(MainWindow &window);

}  // namespace app::sessions::rdp
