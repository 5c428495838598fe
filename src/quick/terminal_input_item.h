#pragma once

#include <QQuickItem>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <deque>

#include "quick/key_journal.h"

class QInputMethodEvent;
class QKeyEvent;

// The terminal's keyboard focus: a focus scope that also accepts input methods, and tells what each
// key press means. Qt's input contexts finish a dead-key or compose sequence (German ^ then e: ê)
// only for an item that accepts input methods; the text an input method finishes comes as `key`
// with no modifiers, after the keys typed before it. Ctrl+Shift with C, V or Escape copies, pastes
// or leaves the tab; with the key that makes "+" or "0", or the keypad's minus, it zooms, whatever
// Shift makes of that key in the layout. Backspace and Escape that end a dead key or a compose
// sequence only end it. Every other press is `key`: the terminal's text for it and the modifiers
// held. What is being composed is not drawn: the terminal shows what the remote echoes.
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
    Q_SIGNAL void key(const QString &text, bool control, bool alt, bool shift, bool meta);
    Q_SIGNAL void copy();
    Q_SIGNAL void paste();
    Q_SIGNAL void zoom(int step);
    Q_SIGNAL void leave();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    struct Commit {
        std::uint64_t order = 0;
        QString text;
    };

    bool take_shortcut(const QKeyEvent &press, const QString &text);
    // Sends the input method's texts that were typed before `order`.
    void send_commits_before(std::uint64_t order);

    QRectF cursor_rectangle_;
    KeyJournal journal_{*this};
    // Texts the input method committed, held until the presses typed before them have been sent.
    std::deque<Commit> commits_;
};
