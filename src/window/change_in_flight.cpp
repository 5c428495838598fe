/*
 * Registers a change with its window and posts the outcome back once, from whichever thread ends
 * it first.
 */
#include "window/change_in_flight.h"

std::shared_ptr<ChangeInFlight> ChangeInFlight::begin(MainWindow &window, std::string what) {
    const ChangesInFlight::Id id = window.changes().begin(std::move(what));
    return std::shared_ptr<ChangeInFlight>(new ChangeInFlight(as_weak(window), id));
}

ChangeInFlight::~ChangeInFlight() { end(false); }

void ChangeInFlight::end(bool stored) {
    // After an explicit end, the destructor's call stops here.
    if (ended_.exchange(true)) return;
    post_to_ui(window_, [id = id_, stored](MainWindow &w) { w.changes().end(id, stored); });
}
