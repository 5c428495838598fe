/*
 * Both functions first make sure that a QGuiApplication exists; without one they give null or an
 * empty string and leave Qt's clipboard alone.
 */
#include "app/sessions/desktop_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cstdlib>

namespace app::sessions {

QClipboard *desktop_clipboard() {
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                         : nullptr;
}

std::string clipboard_x_display() {
    if (!desktop_clipboard() || QGuiApplication::platformName() != QStringLiteral("xcb")) return {};
    const char *display = std::getenv("DISPLAY");
    // An unset DISPLAY gives an empty string too.
    return display ? display : "";
}

}  // namespace app::sessions
