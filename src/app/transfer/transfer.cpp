#include "app/transfer/transfer.h"

#include "window/main_window.h"

namespace app::transfer {

void wire(MainWindow &, db::Store) {}

}  // namespace app::transfer
