#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <functional>

#include "window/changes_in_flight.h"

// Holds the window's close (its close button, the desktop's, a quit) while the user's changes are
// on their way to the store: the window stays, its forms showing "Saving…", for as long as the
// installed wait takes, and then closes, or stays open where the wait says so (one of the changes
// was not stored, and its failure shows), for the user to close again. With no wait installed a
// close is not held.
class CloseGate : public QObject {
public:
    // Starts waiting for the changes under way; calls `done` once, with whether the window is to
    // close now.
    using Wait = std::function<void(std::function<void(bool close)> done)>;

    // `wait` is read at each close; it outlives the gate.
    CloseGate(ChangesInFlight &changes, QQuickWindow &window, const Wait &wait);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void wait_ended(bool close);

    ChangesInFlight &changes_;
    QPointer<QQuickWindow> window_;
    const Wait &wait_;
    bool waiting_ = false;  // a close waits for the changes under way
    bool closing_ = false;  // the wait has ended and the window closes
};
