#pragma once

#include <QQuickItem>
#include <QRectF>
#include <QString>

class QInputMethodEvent;

// The terminal's keyboard focus: a focus scope that also accepts input methods. Key presses reach
// its Keys handlers as any item's do; the text an input method finishes comes as `committed`. Qt's
// input contexts finish a dead-key or compose sequence (German ^ then e: ê) only for an item that
// accepts input methods, and an item that does not gets the sequence's keys one by one, the dead
// key with no text. What is being composed is not drawn: the terminal shows what the remote echoes.
class TerminalInputItem : public QQuickItem {
    Q_OBJECT
    // The cursor's cell in the item's coordinates, where an input method places its candidates.
    Q_PROPERTY(QRectF cursor_rectangle READ cursor_rectangle WRITE set_cursor_rectangle NOTIFY
                   cursor_rectangle_changed)

public:
    explicit TerminalInputItem(QQuickItem *parent = nullptr);

    QRectF cursor_rectangle() const { return cursor_rectangle_; }
    void set_cursor_rectangle(const QRectF &rectangle);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    Q_SIGNAL void cursor_rectangle_changed();
    Q_SIGNAL void committed(const QString &text);

protected:
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    QRectF cursor_rectangle_;
};
