#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The user's changes on their way to the store (saves, tree edits, imports), which the window's
// close waits for (window/close_gate.h), and so does the end on a signal. UI thread only; the jobs
// that make the changes hold them as ChangeInFlight (window/change_in_flight.h).
class ChangesInFlight : public QObject {
    Q_OBJECT
public:
    using Id = uint64_t;

    // A change begins; `what` names it for the log ("the settings of connection 4").
    Id begin(std::string what);
    // The change has ended: stored, or not (its owner shows why). A change ends once: an id that
    // is not under way is passed over.
    void end(Id id, bool stored);

    bool empty() const { return under_way_.empty(); }
    std::size_t count() const { return under_way_.size(); }
    // What the changes under way are, in the order they began.
    std::vector<std::string> under_way() const;

signals:
    // Emitted once the change is no longer under way.
    void ended(const QString &what, bool stored);

private:
    Id next_ = 1;
    std::map<Id, std::string> under_way_;
};
