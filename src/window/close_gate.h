#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include "window/changes_in_flight.h"

// Holds the window's close (its close button, the desktop's, a quit) while the user's changes are
// on their way to the store: the window stays, its forms showing "Saving…", until they have
// ended, and then closes. When one of them was not stored its failure shows instead and the
// window stays, for the user to close again.
class CloseGate : public QObject {
public:
    CloseGate(ChangesInFlight &changes, QQuickWindow &window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void change_ended(bool stored);

    ChangesInFlight &changes_;
    QPointer<QQuickWindow> window_;
    bool waiting_ = false;  // a close waits for the changes under way
    bool failed_ = false;   // one of them was not stored
};
