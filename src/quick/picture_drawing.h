#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>

// Draws an opaque picture straight into an image of the window, as Qt's painter draws it into
// `target` (with bilinear blending where it is scaled), at a fraction of the cost: on the calling
// thread, a row at a time, and only where it is asked to.

// Whether `draw_picture` draws `source` into `into`: 32-bit pixels, the source opaque.
bool can_draw_picture(const QImage &into, const QImage &source);

// Draws `source` into `target` (in `into`'s pixels), the pixels of `into` in `clip` alone: the
// pixels within `target` with its edges rounded to whole pixels, each with the blend of the four
// pixels of `source` around the point its centre shows (the nearest at the edges), opaque.
void draw_picture(QImage &into, const QRect &clip, const QRectF &target, const QImage &source);
