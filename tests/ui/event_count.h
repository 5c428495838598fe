#pragma once

#include <QEvent>
#include <QObject>

// Counts the events of one type an object is sent.
struct EventCount : QObject {
    EventCount(QObject *watched, QEvent::Type type) : type(type) { watched->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == type) ++count;
        return false;
    }
    QEvent::Type type;
    int count = 0;
};
