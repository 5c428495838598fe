#pragma once

#include <exception>
#include <functional>
#include <stop_token>
#include <string>

#include "window/main_window.h"

namespace app::inspectors {

// `server_password_state` values.
inline constexpr const char *PASSWORD_READING = "reading";
inline constexpr const char *PASSWORD_LOCKED = "locked";

// Takes the number of a new inspector load (the latest one asked for); UI thread only.
uint64_t next_load_ticket();
// Whether `ticket` is still the latest load asked for; UI thread only.
bool is_latest_load(uint64_t ticket);

// Where one load of entry `id` hands what it read, from its own thread: to the UI thread, and
// there only while it is still the latest load asked for (whatever the protocol) and `id` is
// still the selected entry.
struct LoadTarget {
    WeakWindow window;
    uint64_t ticket = 0;
    int id = -1;
    // The window's jobs' stop token (MainWindow::jobs()).
    std::stop_token stop;

    // The window is going: the load reads nothing more, since nobody is there for it. Asked with
    // the store locked, so that a load that waited for the lock while another program held the
    // store does not read it once the window has gone.
    bool dropped() const { return stop.stop_requested(); }

    // The entry's stored values: `show` fills the form, which then holds this entry.
    void post_loaded(std::function<void(MainWindow &)> show) const;
    // The entry could not be read: the form says why (`cause`) and holds no entry, so it is
    // neither saved nor connected until it is read again.
    void post_failed(std::string cause) const;
    // The entry belongs to another inspector: `show` hands it over; this form holds no entry.
    void post_moved(std::function<void(MainWindow &)> show) const;
    // More of the entry (its password, read after the rest).
    void post(std::function<void(MainWindow &)> show) const;
};

// Starts a load of entry `id` on the UI thread: the form holds no entry and shows that it is
// loading until the load has posted its outcome.
LoadTarget begin_load(MainWindow &window, int id);
// Logs a load whose reading failed with an exception and tells the form.
void fail_load(const LoadTarget &target, const std::exception &error);

// Reads entry `id` for the inspector with `read(target)` on one of the window's jobs, since the
// store may be busy and the secret service slow; `read` posts what it read through the target.
template <class Read>
void load_off_ui(MainWindow &window, int id, Read read) {
    window.jobs().start("inspector-load", [target = begin_load(window, id), read = std::move(read)] {
        try {
            read(target);
        } catch (const std::exception &error) {
            fail_load(target, error);
        }
    });
}

}  // namespace app::inspectors
