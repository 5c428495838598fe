#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QSize>

#include "quick/undrawn_edge_fill.h"
#include "window/main_window.h"

// Whether Qt Quick draws a window `device` pixels long (wide or high) at the device pixel ratio
// `ratio` to its last device pixel. Qt holds the window's length in whole logical pixels, rounded
// from the device length, and both renderers draw what that logical length makes again: where the
// two roundings do not meet, the window's surface (OpenGL) or image (software) is a device pixel
// shorter than the window, or longer, and cut; and the software renderer paints no more of it
// than its whole logical pixels, which leaves a last device pixel unpainted where the logical
// length is rounded up. No item can reach such a pixel (UndrawnEdgeFill fills it).
bool drawn_whole(int device, qreal ratio, bool software);

// How many of a window's `device` pixels of length (from its start in the renderer's coordinates:
// the left, and the top in software, the bottom in OpenGL) Qt Quick draws at the device pixel
// ratio `ratio`; the rest show what was there before, or the clear colour. Where the surface is
// longer than the window, none is left undrawn, but the scene's last line lies past the window's.
int drawn_length(int device, qreal ratio, bool software);

// The logical length, at least `minimum`, whose device length Qt Quick draws whole and is nearest
// `device` (the shorter of two as near).
int nearest_drawn_whole(int device, qreal ratio, bool software, int minimum);

// Keeps the main window at device sizes that Qt Quick draws to their last row and column: a size
// the window system gives it that is not drawn whole (at a scale factor that is not a whole
// number) makes it ask for the nearest one that is, a device pixel or two away. It asks once for
// each size it is given, and not while the window manager holds the window at its size
// (maximised, tiled, full screen): there, and wherever a window manager refuses the nearer size,
// the window's UndrawnEdgeFill fills the last columns and rows Qt leaves undrawn. Installed for
// the life of the UI; on other platforms it sees no X events and does nothing.
class WholeDeviceSize : public QAbstractNativeEventFilter {
public:
    explicit WholeDeviceSize(MainWindow &window);
    ~WholeDeviceSize() override;
    WholeDeviceSize(const WholeDeviceSize &) = delete;
    WholeDeviceSize &operator=(const WholeDeviceSize &) = delete;

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *result) override;

private:
    MainWindow &window_;
    // The last size given that was not drawn whole, for which a nearer one was asked.
    QSize asked_for_;
    // The shown window's, made at its first size.
    QPointer<UndrawnEdgeFill> fill_;
};
