#include "quick/painted_image_node.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include "quick/picture_drawing.h"
#include "window/announced_read.h"

namespace {

// The device pixels of `ratio` that show `rect`, in whole pixels of the window: those whose
// centres lie within it, as the window's painter fills it, so that at a fractional ratio each
// device pixel belongs to one pixel of the window alone.
QRect device_pixels(const QRect &rect, qreal ratio) {
    const auto edge = [ratio](int at) { return qRound(at * ratio); };
    return QRect(QPoint(edge(rect.left()), edge(rect.top())),
                 QPoint(edge(rect.x() + rect.width()) - 1, edge(rect.y() + rect.height()) - 1));
}

}  // namespace

PaintedImageNode::PaintedImageNode(QQuickWindow *window) : window_(window) {}

void PaintedImageNode::set(const QImage &image, const QRect &source, const QRectF &target, bool changed,
                           const PictureLock &lock) {
    const bool moved = source != source_ || target != target_;
    image_ = image;
    lock_ = lock;
    source_ = source;
    target_ = target;
    if (changed || moved) markDirty(QSGNode::DirtyMaterial);
}

void PaintedImageNode::render(const RenderState *state) {
    auto *painter = static_cast<QPainter *>(
        window_->rendererInterface()->getResource(window_, QSGRendererInterface::PainterResource));
    if (!painter || image_.isNull()) return;
    const QRegion *clip = state->clipRegion();
    if (draw_directly(*painter, clip && !clip->isEmpty() ? *clip : QRegion())) return;
    // The clip is in the window's coordinates: it goes before the item's transform.
    if (clip && !clip->isEmpty()) painter->setClipRegion(*clip, Qt::ReplaceClip);
    painter->setTransform(matrix()->toTransform());
    painter->setOpacity(inheritedOpacity());
    const QSizeF natural = QSizeF(source_.size()) / image_.devicePixelRatio();
    if (target_.size() != natural) painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Its edges on whole device pixels, whatever the scale: an opaque picture covers each pixel it
    // claims with its own colour alone, never blended with what was drawn there before.
    painter->setRenderHint(QPainter::Antialiasing, false);
    draw_locked(*painter, target_, image_, source_, lock_);
}

bool PaintedImageNode::draw_directly(QPainter &painter, const QRegion &clip) const {
    QPaintDevice *device = painter.device();
    if (!device || device->devType() != QInternal::Image) return false;
    QImage &into = *static_cast<QImage *>(device);
    const QTransform transform = matrix()->toTransform();
    if (!can_draw_picture(into, image_) || transform.type() > QTransform::TxTranslate ||
        inheritedOpacity() < 1 || source_ != image_.rect() || image_.devicePixelRatio() != 1)
        return false;
    const qreal ratio = into.devicePixelRatio();
    const QRectF shown = transform.mapRect(target_);
    const QRectF target(shown.topLeft() * ratio, shown.size() * ratio);
    const auto held = lock_.hold();
    if (clip.isEmpty()) draw_picture(into, into.rect(), target, image_);
    for (const QRect &rect : clip) draw_picture(into, device_pixels(rect, ratio), target, image_);
    return true;
}

QSGRenderNode::RenderingFlags PaintedImageNode::flags() const {
    return image_.hasAlphaChannel() ? BoundedRectRendering : BoundedRectRendering | OpaqueRendering;
}

void draw_locked(QPainter &painter, const QRectF &target, const QImage &image, const QRect &source,
                 const PictureLock &lock) {
    const auto held = lock.hold();
    announce_read(image, source);
    painter.drawImage(target, image, source);
}

QImage copy_locked(const QImage &image, const PictureLock &lock) {
    const auto held = lock.hold();
    announce_read(image, image.rect());
    return image.copy();
}

bool draws_in_software(const QQuickWindow *window) {
    return window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
}
