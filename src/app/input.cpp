/*
 * Defines a wiring function that takes the window and does nothing.
 */
#include "app/input.h"

#include "main_window.h"

namespace app::input {

void wire(MainWindow &) {}

}  // namespace app::input
