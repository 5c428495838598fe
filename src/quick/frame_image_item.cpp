#include "quick/frame_image_item.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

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
    auto *node = static_cast<QSGImageNode *>(old_node);
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        image_dirty_ = true;
    }
    if (image_dirty_) {
        node->setTexture(window()->createTextureFromImage(image_));
        image_dirty_ = false;
    }
    node->setFiltering(QSGTexture::Linear);
    node->setRect(aspect_fit(QSizeF(image_.size()), boundingRect()));
    return node;
}
