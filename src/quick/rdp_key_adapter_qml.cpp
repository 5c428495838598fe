/*
 * Packs the loose values of a QML key event into the session adapter's input and wraps its
 * optional answer.
 */
#include "quick/rdp_key_adapter_qml.h"

#include "app/sessions/rdp/qt_keys.h"

QVariant RdpKeyAdapter::key_text(int key, const QString &text, int native_scan_code, int modifiers,
                                 bool pressed, bool auto_repeat) const {
    // Of the modifier bits only Control and Shift are passed on.
    const auto adapted = app::sessions::rdp::key_text_for(
        {key, text, uint32_t(native_scan_code), (modifiers & Qt::ControlModifier) != 0,
         (modifiers & Qt::ShiftModifier) != 0, pressed, auto_repeat});
    return adapted ? QVariant(*adapted) : QVariant();
}
