/*
 * Keeps the names of unfinished changes under rising ids and signals each one's end.
 */
#include "window/changes_in_flight.h"

#include <utility>

ChangesInFlight::Id ChangesInFlight::begin(std::string what) {
    const Id id = next_++;
    under_way_.emplace(id, std::move(what));
    return id;
}

void ChangesInFlight::end(Id id, bool stored) {
    auto found = under_way_.find(id);
    if (found == under_way_.end()) return;
    // Copied first, since the erase destroys the stored name.
    const QString what = QString::fromStdString(found->second);
    under_way_.erase(found);
    emit ended(what, stored);
}

std::vector<std::string> ChangesInFlight::under_way() const {
    std::vector<std::string> what;
    // Ids only grow, so key order is the order of beginning.
    for (const auto &[id, name] : under_way_) what.push_back(name);
    return what;
}
