/*
 * Builds a QML item from a one-line source text naming the type, then attaches it to a window in
 * two phases, so that properties, parents and stacking order are all set before the component
 * completes.
 */
#include "app/dialogs/overlay.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "common/log.h"

namespace app::dialogs {

QQuickItem *show_over_window(QQuickWindow &host, const QString &type, const QVariantMap &properties) {
    auto log = common::log::get("app::dialogs");
    QQmlEngine *engine = qmlEngine(&host);
    if (!engine) {
        log->warn("No window to show {} on", type.toStdString());
        return nullptr;
    }
    QQmlComponent component(engine);
    // Inside the module's own folder, so that its types resolve as they do for the window.
    component.setData(("import Quintaris\n" + type + " {}").toUtf8(),
                      QUrl(QStringLiteral("qrc:/Quintaris/overlay.qml")));
    QObject *object = component.beginCreate(engine->rootContext());
    auto *item = qobject_cast<QQuickItem *>(object);
    // Also taken when creation failed: the cast of null gives null, and deleting null does
    // nothing.
    if (!item) {
        log->error("Cannot create {}: {}", type.toStdString(), component.errorString().toStdString());
        delete object;
        return nullptr;
    }
    component.setInitialProperties(item, properties);
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    // The QObject parent deletes the item along with the window; the parent item set next places
    // it in the scene.
    item->setParent(&host);
    item->setParentItem(host.contentItem());
    item->setZ(OVERLAY_Z);
    component.completeCreate();
    return item;
}

}  // namespace app::dialogs
