/*
 * Passes the same window and store to each controller's wire function, one after another on the
 * calling thread; only the RDP one also receives the session state, by reference like the rest.
 */
#include "app/startup/controllers.h"

#include "app/inspectors/credentials.h"
#include "app/sessions/rdp/session.h"
#include "app/sessions/ssh/session.h"
#include "app/sessions/vnc/session.h"
#include "app/transfer/transfer.h"
#include "app/tree/tree.h"

namespace app::startup {

void wire_controllers(MainWindow &window, const db::Store &store,
                      const sessions::rdp::RdpSessionState &state) {
    transfer::wire(window, store);
    tree::wire(window, store);
    credentials::wire(window, store);
    sessions::rdp::wire(window, store, state);
    sessions::ssh::wire(window, store);
    sessions::vnc::wire(window, store);
}

}  // namespace app::startup
