#pragma once

class MainWindow;

namespace app::input {

// Installs the RDP keyboard, pointer, focus and resize handlers.
void wire(MainWindow &window);

}  // namespace app::input
