#include "window/close_gate.h"

#include <QEvent>

#include "common/log.h"

namespace {

auto logger() { return common::log::get("window"); }

}  // namespace

CloseGate::CloseGate(ChangesInFlight &changes, QQuickWindow &window) : changes_(changes), window_(&window) {
    window.installEventFilter(this);
    connect(&changes, &ChangesInFlight::ended, this,
            [this](const QString &, bool stored) { change_ended(stored); });
}

bool CloseGate::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::Close || changes_.empty()) return QObject::eventFilter(watched, event);
    event->ignore();
    if (!waiting_) {
        waiting_ = true;
        failed_ = false;
        logger()->info(
            "The window closes once the changes on their way to the store have ended ({} under way)",
            changes_.count());
    }
    return true;
}

void CloseGate::change_ended(bool stored) {
    if (!waiting_) return;
    failed_ = failed_ || !stored;
    if (!changes_.empty()) return;
    waiting_ = false;
    if (failed_) {
        logger()->info("The window stays open: a change did not reach the store");
        return;
    }
    // Once the outcome posted with the change's end has been shown.
    QMetaObject::invokeMethod(
        this,
        [window = window_] {
            if (window) window->close();
        },
        Qt::QueuedConnection);
}
