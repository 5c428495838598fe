#include "quick/whole_device_size.h"

#include <QGuiApplication>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <xcb/xcb.h>

#include "quick/painted_image_node.h"
#include "quick/undrawn_edge_fill.h"

namespace {

// The surface's or image's length: what the logical length makes again.
int surface_length(int device, qreal ratio) { return qRound(qRound(device / ratio) * ratio); }

xcb_atom_t atom(xcb_connection_t *connection, const char *name) {
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return found;
}

// Whether the window manager holds the window at its size, as the window's _NET_WM_STATE says:
// maximised (also in one direction, as tiling does) or full screen. Qt's asking for another size
// would take it out of that state.
bool held_by_window_manager(xcb_window_t window) {
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return false;
    xcb_connection_t *connection = x11->connection();
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64),
        nullptr);
    if (!reply) return false;
    const auto *states = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
    const xcb_atom_t holding[] = {atom(connection, "_NET_WM_STATE_MAXIMIZED_VERT"),
                                  atom(connection, "_NET_WM_STATE_MAXIMIZED_HORZ"),
                                  atom(connection, "_NET_WM_STATE_FULLSCREEN")};
    const bool held = std::any_of(states, states + count, [&](xcb_atom_t state) {
        return state != XCB_ATOM_NONE &&
               std::find(std::begin(holding), std::end(holding), state) != std::end(holding);
    });
    free(reply);
    return held;
}

}  // namespace

int drawn_length(int device, qreal ratio, bool software) {
    const int drawn = std::min(surface_length(device, ratio), device);
    // The software renderer paints the whole logical pixels of its image's length.
    return software ? std::min(drawn, qRound(std::floor(device / ratio) * ratio)) : drawn;
}

bool drawn_whole(int device, qreal ratio, bool software) {
    return surface_length(device, ratio) == device && drawn_length(device, ratio, software) == device;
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
    if (!fill_) fill_ = new UndrawnEdgeFill(*shown);
    fill_->set_device_size(given);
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
    // Once Qt has taken the size it was given, and the window manager has said whether it holds it.
    QMetaObject::invokeMethod(
        shown,
        [shown, nearest] {
            if (!held_by_window_manager(xcb_window_t(shown->winId()))) shown->resize(nearest);
        },
        Qt::QueuedConnection);
    return false;
}
