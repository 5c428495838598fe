#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSGRenderNode>

#include "window/picture_lock.h"

class QPainter;
class QQuickWindow;

// Paints a part of an image with the software renderer's painter: no texture and no copy of the
// pixels, which are read under their lock. The software renderer paints on the thread that owns
// the item, between the item's updates, and repaints only the nodes marked dirty (and what
// overlaps them).
class PaintedImageNode : public QSGRenderNode {
public:
    explicit PaintedImageNode(QQuickWindow *window);

    // Draws `source` of `image` into `target`, in the item's coordinates, holding `lock` while it
    // reads the pixels; `changed` (or another source or target) repaints it. An image without an
    // alpha channel covers what lies below it, which the renderer then leaves unpainted; one with
    // alpha is drawn over it.
    void set(const QImage &image, const QRect &source, const QRectF &target, bool changed,
             const PictureLock &lock = {});

    void render(const RenderState *state) override;
    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override;
    QRectF rect() const override { return target_; }

private:
    // Draws the picture into the window's image itself, where it is one of plain pixels at the
    // item's own place and the picture an opaque one: no painter, for its cost; false elsewhere.
    bool draw_directly(QPainter &painter, const QRegion &clip) const;

    QQuickWindow *window_;
    QImage image_;
    PictureLock lock_;
    QRect source_;
    QRectF target_;
};

// Draws `source` of `image` into `target` with `painter`, holding `lock` while it reads the
// pixels: how a node paints its part of a picture that may change in place meanwhile.
void draw_locked(QPainter &painter, const QRectF &target, const QImage &image, const QRect &source,
                 const PictureLock &lock);

// A copy of `image` with pixels of its own, made holding `lock`: how a texture is given a picture
// that may change in place meanwhile.
QImage copy_locked(const QImage &image, const PictureLock &lock);

// Whether Qt Quick draws this window with its software renderer.
bool draws_in_software(const QQuickWindow *window);
