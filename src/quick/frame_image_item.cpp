#include "quick/frame_image_item.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QSGTexture>

namespace {

// Paints its image with the software renderer's painter: no texture and no copy of the pixels.
// The software renderer paints on the thread that owns the item, between the item's updates.
class PaintedImageNode : public QSGRenderNode {
public:
    explicit PaintedImageNode(QQuickWindow *window) : window_(window) {}

    void set(const QImage &image, const QRectF &target) {
        image_ = image;
        target_ = target;
        markDirty(QSGNode::DirtyMaterial);
    }

    void render(const RenderState *state) override {
        auto *painter = static_cast<QPainter *>(
            window_->rendererInterface()->getResource(window_, QSGRendererInterface::PainterResource));
        if (!painter || image_.isNull()) return;
        // The clip is in the window's coordinates: it goes before the item's transform.
        if (const QRegion *clip = state->clipRegion(); clip && !clip->isEmpty())
            painter->setClipRegion(*clip, Qt::ReplaceClip);
        painter->setTransform(matrix()->toTransform());
        painter->setOpacity(inheritedOpacity());
        if (target_.size() != QSizeF(image_.size())) painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target_, image_);
    }
    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering | OpaqueRendering; }
    QRectF rect() const override { return target_; }

private:
    QQuickWindow *window_;
    QImage image_;
    QRectF target_;
};

bool draws_in_software(const QQuickWindow *window) {
    return window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
}

}  // namespace

FrameImageItem::FrameImageItem(QQuickItem *parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void FrameImageItem::set_image(const QImage &image) {
    image_ = image;
    image_dirty_ = true;
    setImplicitSize(image.width(), image.height());
    emit image_changed();
    update();
}

QRectF aspect_fit(const QSizeF &source, const QRectF &bounds) {
    if (source.isEmpty() || bounds.isEmpty()) return {};
    const qreal scale = std::min(bounds.width() / source.width(), bounds.height() / source.height());
    const QSizeF size = source * scale;
    return {bounds.x() + (bounds.width() - size.width()) / 2,
            bounds.y() + (bounds.height() - size.height()) / 2, size.width(), size.height()};
}

QSGNode *FrameImageItem::updatePaintNode(QSGNode *old_node, UpdatePaintNodeData *) {
    if (image_.isNull() || !window()) {
        delete old_node;
        return nullptr;
    }
    return draws_in_software(window()) ? update_painted_node(old_node) : update_texture_node(old_node);
}

QSGNode *FrameImageItem::update_painted_node(QSGNode *old_node) {
    auto *node = static_cast<PaintedImageNode *>(old_node);
    if (!node) node = new PaintedImageNode(window());
    node->set(image_, aspect_fit(QSizeF(image_.size()), boundingRect()));
    image_dirty_ = false;
    return node;
}

QSGNode *FrameImageItem::update_texture_node(QSGNode *old_node) {
    auto *node = static_cast<QSGImageNode *>(old_node);
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        image_dirty_ = true;
    }
    if (image_dirty_) {
        // The texture is uploaded while the item's thread may already change the pixels again:
        // it gets pixels of its own.
        node->setTexture(window()->createTextureFromImage(image_.copy()));
        image_dirty_ = false;
    }
    node->setFiltering(QSGTexture::Linear);
    node->setRect(aspect_fit(QSizeF(image_.size()), boundingRect()));
    return node;
}
