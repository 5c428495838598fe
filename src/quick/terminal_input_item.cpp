#include "quick/terminal_input_item.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include "quick/terminal_key_text.h"
#include "quick/x_key_levels.h"
#include "terminal/char_width.h"
#include "terminal/render.h"

namespace {

// The cells the characters take in the terminal: two for a wide one, one for every other.
int cells_of(QStringView text) {
    int cells = 0;
    for (const char32_t ch : text.toUcs4()) cells += terminal::is_wide_char(ch) ? 2 : 1;
    return cells;
}

QColor color_of(terminal::Rgb rgb) { return QColor(rgb.r, rgb.g, rgb.b); }

}  // namespace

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

void TerminalInputItem::keyPressEvent(QKeyEvent *event) {
    // Every press is the terminal's: none reaches the window's other items or its Tab focus chain.
    event->accept();
    const KeyJournal::Place place = journal_.delivered(*event);
    send_commits_before(place.order);
    // A key that ends a dead key or compose sequence without composing with it (Backspace, Escape,
    // a letter it has no accent for, an arrow) cancels it and sends nothing, as in xterm.
    if (place.in_composition) return;
    const QString text = terminal_key_text(*event);
    const Qt::KeyboardModifiers held = event->modifiers();
    const bool control = held.testFlag(Qt::ControlModifier), shift = held.testFlag(Qt::ShiftModifier);
    if (control && shift && take_shortcut(*event, text)) return;
    emit key(text, control, held.testFlag(Qt::AltModifier), shift, held.testFlag(Qt::MetaModifier));
}

bool TerminalInputItem::take_shortcut(const QKeyEvent &press, const QString &text) {
    if (text == QChar(char16_t(terminal::key_codes::ESCAPE))) {
        emit leave();
        return true;
    }
    const auto shortcut = terminal::shortcut_of(key_levels(press), text.size() == 1 ? text[0].unicode() : 0);
    if (!shortcut) return false;
    switch (*shortcut) {
        case terminal::Shortcut::Copy:
            emit copy();
            break;
        case terminal::Shortcut::Paste:
            emit paste();
            break;
        case terminal::Shortcut::ZoomIn:
            emit zoom(1);
            break;
        case terminal::Shortcut::ZoomOut:
            emit zoom(-1);
            break;
        case terminal::Shortcut::ZoomReset:
            emit zoom(0);
            break;
    }
    return true;
}

void TerminalInputItem::inputMethodEvent(QInputMethodEvent *event) {
    event->accept();
    const std::uint64_t order = journal_.input_method_answered();
    const QString preedit = event->preeditString();
    int cursor = preedit.size();
    for (const QInputMethodEvent::Attribute &attribute : event->attributes())
        if (attribute.type == QInputMethodEvent::Cursor)
            cursor = std::clamp(attribute.start, 0, int(preedit.size()));
    show_preedit(preedit, cells_of(QStringView(preedit).first(cursor)));
    if (event->commitString().isEmpty()) return;
    // Presses typed before the text may still be on their way: they reach the item in this turn
    // of the event loop, and the text is sent after them at the latest at its end.
    if (commits_.empty())
        QMetaObject::invokeMethod(
            this, [this] { send_commits_before(UINT64_MAX); }, Qt::QueuedConnection);
    commits_.push_back({order, event->commitString()});
}

void TerminalInputItem::send_commits_before(std::uint64_t order) {
    while (!commits_.empty() && commits_.front().order < order) {
        const QString text = std::move(commits_.front().text);
        commits_.pop_front();
        emit key(text, false, false, false, false);
    }
}

void TerminalInputItem::show_preedit(const QString &text, int cursor) {
    if (text == preedit_ && cursor == preedit_cursor_) return;
    preedit_ = text;
    preedit_cursor_ = cursor;
    std::vector<TermRun> runs;
    if (!text.isEmpty()) {
        TermRun run;
        run.text = text;
        run.cols = cells_of(text);
        run.fg = color_of(terminal::DEFAULT_FG);
        run.bg = color_of(terminal::DEFAULT_BG);
        run.has_bg = true;
        run.underline = true;
        runs.push_back(run);
    }
    preedit_runs_.set_rows(std::move(runs));
    emit preedit_changed();
}

void TerminalInputItem::focusInEvent(QFocusEvent *event) {
    journal_.focus_changed();
    QQuickItem::focusInEvent(event);
}

void TerminalInputItem::focusOutEvent(QFocusEvent *event) {
    journal_.focus_changed();
    QQuickItem::focusOutEvent(event);
}
