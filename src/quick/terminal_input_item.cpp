#include "quick/terminal_input_item.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>

TerminalInputItem::TerminalInputItem(QQuickItem *parent) : QQuickItem(parent) {
    setFlag(ItemIsFocusScope, true);
    setFlag(ItemAcceptsInputMethod, true);
}

void TerminalInputItem::set_cursor_rectangle(const QRectF &rectangle) {
    if (rectangle == cursor_rectangle_) return;
    cursor_rectangle_ = rectangle;
    emit cursor_rectangle_changed();
    if (hasActiveFocus()) QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

QVariant TerminalInputItem::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImHints:
            // What is typed goes out as it is: no suggestions, no capital letter put in.
            return int(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        case Qt::ImCursorRectangle:
        case Qt::ImAnchorRectangle:
            return cursor_rectangle_;
        case Qt::ImSurroundingText:
        case Qt::ImCurrentSelection:
            return QString();
        case Qt::ImCursorPosition:
        case Qt::ImAnchorPosition:
            return 0;
        default:
            return QQuickItem::inputMethodQuery(query);
    }
}

void TerminalInputItem::inputMethodEvent(QInputMethodEvent *event) {
    event->accept();
    if (!event->commitString().isEmpty()) emit committed(event->commitString());
}
