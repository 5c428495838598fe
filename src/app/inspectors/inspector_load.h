#pragma once

#include <exception>
#include <memory>
#include <thread>

#include "window/main_window.h"

namespace app::inspectors {

// Takes the number of a new inspector load (the latest one asked for); UI thread only.
uint64_t next_load_ticket();
// Whether `ticket` is still the latest load asked for; UI thread only.
bool is_latest_load(uint64_t ticket);
// Logs a load whose reading failed.
void log_failed_load(int id, const std::exception &error);

// Reads entry `id` for the inspector with `read()` on a thread of its own, since the store may
// be busy and the secret service slow, and hands what it read to `show(window, loaded)` on the UI
// thread: only for the latest load asked for, whatever the protocol, and only while `id` is still
// the selected entry. `server_details_loading` is true meanwhile.
template <class Read, class Show>
void load_off_ui(MainWindow &window, int id, Read read, Show show) {
    const uint64_t ticket = next_load_ticket();
    window.set_server_details_loading(true);
    std::thread([weak = as_weak(window), ticket, id, read = std::move(read), show = std::move(show)] {
        const auto done = [ticket, id](MainWindow &w) {
            if (!is_latest_load(ticket)) return false;
            w.set_server_details_loading(false);
            return w.get_selected_server_id() == id;
        };
        try {
            auto loaded = std::make_shared<decltype(read())>(read());
            post_to_ui(weak, [done, show, loaded](MainWindow &w) {
                if (done(w)) show(w, *loaded);
            });
        } catch (const std::exception &error) {
            log_failed_load(id, error);
            post_to_ui(weak, [done](MainWindow &w) { done(w); });
        }
    }).detach();
}

}  // namespace app::inspectors
