/*
 * Turns a key event into text in three steps: keys with a fixed code come first, whatever text Qt
 * gives them; then letters whose text is missing or altered by Ctrl are rebuilt from the key;
 * anything else keeps Qt's text.
 */
#include "app/sessions/key_text.h"

#include <Qt>

namespace app::sessions {
namespace {

// X11 keycodes of the right-hand modifiers (evdev + 8).
constexpr uint32_t X11_RIGHT_SHIFT = 62;
constexpr uint32_t X11_RIGHT_CTRL = 105;
constexpr uint32_t X11_RIGHT_ALT = 108;
constexpr uint32_t X11_RIGHT_SUPER = 134;

QString single(char16_t c) { return QString(QChar(c)); }

// Qt reports the same key for a left and a right modifier, so the X keycode decides. Without one
// (0) the left code is given, except for AltGr and Super_R, which have the right-hand code anyway.
std::optional<char16_t> special_text(int key, uint32_t scan) {
    switch (key) {
        case Qt::Key_Backspace:
            return 0x0008;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return 0x0009;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 0x000D;
        case Qt::Key_Shift:
            return scan == X11_RIGHT_SHIFT ? 0x0015 : 0x0010;
        case Qt::Key_Control:
            return scan == X11_RIGHT_CTRL ? 0x0016 : 0x0011;
        case Qt::Key_Alt:
            return scan == X11_RIGHT_ALT ? 0x0013 : 0x0012;
        case Qt::Key_AltGr:
            return 0x0013;
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
            return scan == X11_RIGHT_SUPER ? 0x0018 : 0x0017;
        case Qt::Key_Super_R:
            return 0x0018;
        case Qt::Key_Escape:
            return 0x001B;
        case Qt::Key_Space:
            return 0x0020;
        case Qt::Key_Delete:
            return 0x007F;
        case Qt::Key_Up:
            return 0xF700;
        case Qt::Key_Down:
            return 0xF701;
        case Qt::Key_Left:
            return 0xF702;
        case Qt::Key_Right:
            return 0xF703;
        case Qt::Key_Insert:
            return 0xF727;
        case Qt::Key_Home:
            return 0xF729;
        case Qt::Key_End:
            return 0xF72B;
        case Qt::Key_PageUp:
            return 0xF72C;
        case Qt::Key_PageDown:
            return 0xF72D;
        case Qt::Key_ScrollLock:
            return 0xF72F;
        case Qt::Key_Menu:
            return 0xF735;
        default:
            break;
    }
    // The function keys follow one another in both numberings: F1 gives 0xF704, F5 0xF708 and F12
    // 0xF70F.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return static_cast<char16_t>(0xF704 + (key - Qt::Key_F1));
    return std::nullopt;
}

}  // namespace

std::optional<QString> key_text_for(const QtKey &event) {
    // Only the releases of an auto-repeat are dropped; its presses go on as repeated key text.
    if (event.auto_repeat && !event.pressed) return std::nullopt;
    if (const auto special = special_text(event.key, event.x_keycode)) return single(*special);
    const bool letter = event.key >= Qt::Key_A && event.key <= Qt::Key_Z;
    // With Ctrl held Qt may give a control character: Ctrl+C arrives as 0x03 and leaves as 'c'
    // (0x61 + 2), or as 'C' with Shift.
    const bool control_text = event.text.size() == 1 && event.text.front().unicode() < 0x20;
    if (letter && (event.text.isEmpty() || control_text || event.ctrl)) {
        const char16_t base = event.shift ? u'A' : u'a';
        return single(static_cast<char16_t>(base + (event.key - Qt::Key_A)));
    }
    // May be empty, which is not the same as none: the caller still gets a value.
    return event.text;
}

}  // namespace app::sessions
