/*
 * Moves the end of a session onto a named background thread; a null session starts no thread.
 */
#include "app/sessions/ssh/session_dropper.h"

namespace app::sessions::ssh {

void SessionDropper::drop(std::unique_ptr<::ssh::session::SshSession> session) {
    if (!session) return;
    // The job's own reset ends the session, so it does not matter which copy of the lambda is
    // destroyed last.
    auto owned = std::make_shared<std::unique_ptr<::ssh::session::SshSession>>(std::move(session));
    threads_.start("ssh-drop", [owned] { owned->reset(); });
}

}  // namespace app::sessions::ssh
