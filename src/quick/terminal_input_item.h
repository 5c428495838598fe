#pragma once

#include <QQuickItem>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <deque>

#include "quick/key_journal.h"
#include "window/row_list_model.h"

class QInputMethodEvent;
class QKeyEvent;

// The terminal's keyboard focus: a focus scope that also accepts input methods, and tells what each
// key press means. Qt's input contexts finish a dead-key or compose sequence (German ^ then e: ê)
// only for an item that accepts input methods; the text an input method finishes comes as `key`
// with no modifiers, after the keys typed before it, and what it is still composing is shown as
// `preedit` until then. Ctrl+Shift with Escape leaves the tab; with the key that makes C or V it
// copies or pastes, with the key that makes "+" or "0", or the keypad's minus, it zooms, whatever
// Shift makes of that key in the layout (on a layout without Latin letters, the key as a Latin
// layout has it). A key that ends a dead key or a compose sequence without composing with it only
// ends it. Every other press is `key`: the terminal's text for it and the modifiers held.
class TerminalInputItem : public QQuickItem {
    Q_OBJECT
    // The cursor's cell in the item's coordinates, where an input method places its candidates.
    Q_PROPERTY(QRectF cursor_rectangle READ cursor_rectangle WRITE set_cursor_rectangle NOTIFY
                   cursor_rectangle_changed)
    // What the input method is composing, and the cells of it before the input method's cursor.
    Q_PROPERTY(QString preedit READ preedit NOTIFY preedit_changed)
    Q_PROPERTY(int preedit_cursor READ preedit_cursor NOTIFY preedit_changed)
    // The preedit as one underlined run at column 0, in the terminal's own colours.
    Q_PROPERTY(QObject *preedit_runs READ preedit_runs CONSTANT)

public:
    explicit TerminalInputItem(QQuickItem *parent = nullptr);

    QRectF cursor_rectangle() const { return cursor_rectangle_; }
    void set_cursor_rectangle(const QRectF &rectangle);
    QString preedit() const { return preedit_; }
    int preedit_cursor() const { return preedit_cursor_; }
    QObject *preedit_runs() { return &preedit_runs_; }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    Q_SIGNAL void cursor_rectangle_changed();
    Q_SIGNAL void preedit_changed();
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
    void show_preedit(const QString &text, int cursor);
    // Sends the input method's texts that were typed before `order`.
    void send_commits_before(std::uint64_t order);

    QRectF cursor_rectangle_;
    QString preedit_;
    int preedit_cursor_ = 0;
    RowListModel<TermRun> preedit_runs_;
    KeyJournal journal_{*this};
    // Texts the input method committed, held until the presses typed before them have been sent.
    std::deque<Commit> commits_;
};
