#pragma once

#include <QString>
#include <QVariantMap>

class QQuickItem;
class QQuickWindow;

namespace app::dialogs {

// Above the window's own dialogs.
inline constexpr double OVERLAY_Z = 100;

// Creates one of the UI module's components (by its type name) over the whole window, with these
// properties set before it completes, so that the keyboard focus it takes as it completes is the
// window's own. The caller owns the item; nothing (and an error logged) when it cannot be made.
QQuickItem *show_over_window(QQuickWindow &host, const QString &type, const QVariantMap &properties);

}  // namespace app::dialogs
