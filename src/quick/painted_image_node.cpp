#include "quick/painted_image_node.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGRendererInterface>

PaintedImageNode::PaintedImageNode(QQuickWindow *window) : window_(window) {}

void PaintedImageNode::set(const QImage &image, const QRect &source, const QRectF &target, bool changed,
                           const PictureLock &lock) {
    image_ = image;
    lock_ = lock;
    source_ = source;
    target_ = target;
    if (changed) markDirty(QSGNode::DirtyMaterial);
}

void PaintedImageNode::render(const RenderState *state) {
    auto *painter = static_cast<QPainter *>(
        window_->rendererInterface()->getResource(window_, QSGRendererInterface::PainterResource));
    if (!painter || image_.isNull()) return;
    // The clip is in the window's coordinates: it goes before the item's transform.
    if (const QRegion *clip = state->clipRegion(); clip && !clip->isEmpty())
        painter->setClipRegion(*clip, Qt::ReplaceClip);
    painter->setTransform(matrix()->toTransform());
    painter->setOpacity(inheritedOpacity());
    const QSizeF natural = QSizeF(source_.size()) / image_.devicePixelRatio();
    if (target_.size() != natural) painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const auto held = lock_.hold();
    painter->drawImage(target_, image_, source_);
}

QSGRenderNode::RenderingFlags PaintedImageNode::flags() const {
    return image_.hasAlphaChannel() ? BoundedRectRendering : BoundedRectRendering | OpaqueRendering;
}

bool draws_in_software(const QQuickWindow *window) {
    return window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
}
