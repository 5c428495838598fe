/*
 * Holds back the window's close while changes are under way. The event filter ignores the close
 * and starts a wait; wait_ended then leaves the window open or closes it again, with closing_ set
 * so that the filter lets that second event through.
 */
#include "window/close_gate.h"

#include <QEvent>

#include "common/log.h"

namespace {

auto logger() { return common::log::get("window"); }

}  // namespace

CloseGate::CloseGate(ChangesInFlight &changes, QQuickWindow &window, const Wait &wait)
    : changes_(changes), window_(&window), wait_(wait) {
    window.installEventFilter(this);
}

bool CloseGate::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::Close || changes_.empty() || !wait_ || closing_)
        return QObject::eventFilter(watched, event);
    event->ignore();
    // Closes that arrive during the wait are ignored too, without starting another.
    if (!waiting_) {
        waiting_ = true;
        logger()->info(
            "The window closes once the changes on their way to the store have ended ({} under way)",
            changes_.count());
        // The callback may outlive the gate, hence the guarded pointer.
        wait_([self = QPointer<CloseGate>(this)](bool close) {
            if (self) self->wait_ended(close);
        });
    }
    return true;
}

void CloseGate::wait_ended(bool close) {
    waiting_ = false;
    if (!close) {
        logger()->info("The window stays open: a change did not reach the store");
        return;
    }
    closing_ = true;
    // Once the outcome posted with the change's end has been shown.
    QMetaObject::invokeMethod(
        this,
        [window = window_] {
            if (window) window->close();
        },
        Qt::QueuedConnection);
}
