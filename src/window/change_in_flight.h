#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "window/main_window.h"

// One of the window's changes on their way to the store (window/changes_in_flight.h) as the jobs
// that make it hold it, on any thread. It ends once: when a job says how it went, or else, as not
// stored, when the last job lets go of it (one that threw, or one dropped before it ran), so that
// nothing waits for a change that no job makes any more. The end reaches the window after
// whatever the ending thread posted to it before.
class ChangeInFlight {
public:
    // Begins a change of `window` named `what`; UI thread.
    static std::shared_ptr<ChangeInFlight> begin(MainWindow &window, std::string what);
    ~ChangeInFlight();
    ChangeInFlight(const ChangeInFlight &) = delete;
    ChangeInFlight &operator=(const ChangeInFlight &) = delete;

    void end(bool stored);

private:
    ChangeInFlight(WeakWindow window, ChangesInFlight::Id id) : window_(std::move(window)), id_(id) {}

    const WeakWindow window_;
    const ChangesInFlight::Id id_;
    std::atomic<bool> ended_{false};
};

using Change = std::shared_ptr<ChangeInFlight>;
