/*
 * Stops all sessions, then joins them; the flag lock is dropped first because an ending thread
 * takes it in release_tab.
 */
#include "app/sessions/rdp/rdp_session_state.h"

namespace app {

void RdpSessionState::stop_and_join() {
    {
        std::lock_guard lock(stop_flags->mutex);
        for (auto &[tab, flag] : stop_flags->value) flag->store(true);
    }
    std::lock_guard lock(session_threads->mutex);
    for (auto &thread : session_threads->value)
        if (thread.joinable()) thread.join();
    session_threads->value.clear();
}

}  // namespace app
