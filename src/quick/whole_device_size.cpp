#include "quick/whole_device_size.h"

#include <QCoreApplication>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <xcb/xcb.h>

#include "quick/painted_image_node.h"

bool drawn_whole(int device, qreal ratio, bool software) {
    const int logical = qRound(device / ratio);
    // The surface or image is what the logical length makes again.
    if (qRound(logical * ratio) != device) return false;
    // The software renderer paints the whole logical pixels of its image's length.
    return !software || qRound(std::floor(device / ratio) * ratio) >= device;
}

int nearest_drawn_whole(int device, qreal ratio, bool software, int minimum) {
    const int around = qRound(device / ratio);
    int best = std::max(around, minimum);
    int best_distance = -1;
    // Qt's own rounding where no length within four logical pixels is drawn whole.
    for (int logical = std::max(around - 4, minimum); logical <= around + 4; ++logical) {
        const int length = qRound(logical * ratio);
        if (!drawn_whole(length, ratio, software)) continue;
        const int distance = std::abs(length - device);
        if (best_distance < 0 || distance < best_distance) best = logical, best_distance = distance;
    }
    return best;
}

WholeDeviceSize::WholeDeviceSize(MainWindow &window) : window_(window) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WholeDeviceSize::~WholeDeviceSize() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool WholeDeviceSize::nativeEventFilter(const QByteArray &type, void *message, qintptr *) {
    if (type != "xcb_generic_event_t") return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY) return false;
    const auto *configure = static_cast<const xcb_configure_notify_event_t *>(message);
    QQuickWindow *shown = window_.window();
    if (!shown || !shown->handle() || configure->window != xcb_window_t(shown->winId())) return false;
    const QSize given(configure->width, configure->height);
    const qreal ratio = shown->devicePixelRatio();
    const bool software = draws_in_software(shown);
    if (drawn_whole(given.width(), ratio, software) && drawn_whole(given.height(), ratio, software)) {
        asked_for_ = QSize();
        return false;
    }
    if (given == asked_for_) return false;
    asked_for_ = given;
    const QSize nearest(nearest_drawn_whole(given.width(), ratio, software, shown->minimumWidth()),
                        nearest_drawn_whole(given.height(), ratio, software, shown->minimumHeight()));
    // Once Qt has taken the size it was given.
    QMetaObject::invokeMethod(
        shown, [shown, nearest] { shown->resize(nearest); }, Qt::QueuedConnection);
    return false;
}
