/*
 * Turns a Qt key press into the string the terminal side works with, trying three sources in a
 * fixed order. A key with a code of its own wins whatever modifiers are held, then a printable key
 * under Control gives its own character, and the rest keep the text Qt supplied.
 */
#include "quick/terminal_key_text.h"

#include <QKeyEvent>

#include <optional>

#include "terminal/keys.h"

namespace {

std::optional<char32_t> named_key_code(int key) {
    using namespace terminal::key_codes;
    switch (key) {
        case Qt::Key_Backspace:
            return BACKSPACE;
        case Qt::Key_Tab:
            return TAB;
        case Qt::Key_Backtab:
            return BACK_TAB;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return RETURN;
        case Qt::Key_Escape:
            return ESCAPE;
        case Qt::Key_Delete:
            return DELETE;
        case Qt::Key_Up:
            return UP;
        case Qt::Key_Down:
            return DOWN;
        case Qt::Key_Left:
            return LEFT;
        case Qt::Key_Right:
            return RIGHT;
        case Qt::Key_Insert:
            return INSERT;
        case Qt::Key_Home:
            return HOME;
        case Qt::Key_End:
            return END;
        case Qt::Key_PageUp:
            return PAGE_UP;
        case Qt::Key_PageDown:
            return PAGE_DOWN;
        case Qt::Key_Shift:
            return SHIFT;
        case Qt::Key_Control:
            return CONTROL;
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
            return ALT;
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
            return META;
        case Qt::Key_CapsLock:
            return CAPS_LOCK;
        case Qt::Key_NumLock:
            return NUM_LOCK;
        case Qt::Key_ScrollLock:
            return SCROLL_LOCK;
        default:
            break;
    }
    // The offset carries over, so the terminal's codes must run on from F1 as Qt's do: Key_F5 is 4
    // past Key_F1 and becomes F1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return F1 + char32_t(key - Qt::Key_F1);
    return std::nullopt;
}

}  // namespace

QString terminal_key_text(const QKeyEvent &press) {
    if (const auto code = named_key_code(press.key())) return QString(QChar(char16_t(*code)));
    const int key = press.key();
    // Qt's text for Ctrl+C is the control character 0x03, so the key is used instead. Qt's key
    // codes in this range are the ASCII characters, letters in upper case: Key_C is 0x43, "C",
    // lowered to "c" without Shift.
    if (press.modifiers().testFlag(Qt::ControlModifier) && key >= 0x20 && key <= 0x7e) {
        const QChar character(key);
        return press.modifiers().testFlag(Qt::ShiftModifier) ? QString(character)
                                                             : QString(character.toLower());
    }
    return press.text();
}
