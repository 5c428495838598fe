#include "quick/frame_image_item.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>

#include "quick/painted_image_node.h"

namespace {

// Tiles are bands of rows across the whole picture: what a server updates is most often a band of
// rows, and a repaint draws only the bands it touches. The software renderer goes through every
// tile on every frame, so a few wide ones cost less than many narrow ones.
constexpr int TILE_ROWS = 64;

}  // namespace

FrameImageItem::FrameImageItem(QQuickItem *parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void FrameImageItem::set_image(const QImage &image) {
    const bool in_place = !image_.isNull() && image.constBits() == image_.constBits() &&
                          image.size() == image_.size() && image.format() == image_.format();
    if (in_place && !damage_.isEmpty())
        unpainted_ += damage_ & image.rect();
    else
        unpainted_all_ = true;
    image_ = image;
    image_dirty_ = true;
    setImplicitSize(image.width(), image.height());
    emit image_changed();
    update();
}

void FrameImageItem::set_damage(const QRect &damage) {
    if (damage == damage_) return;
    damage_ = damage;
    emit damage_changed();
}

void FrameImageItem::set_pixels_lock(const PictureLock &lock) {
    if (lock == pixels_lock_) return;
    pixels_lock_ = lock;
    emit pixels_lock_changed();
}

void FrameImageItem::geometryChange(const QRectF &new_geometry, const QRectF &old_geometry) {
    QQuickItem::geometryChange(new_geometry, old_geometry);
    if (new_geometry.size() == old_geometry.size()) return;
    unpainted_all_ = true;
    update();
}

QList<QRect> picture_tiles(const QSize &size, const QSize &tile) {
    QList<QRect> tiles;
    if (size.isEmpty() || tile.isEmpty()) return tiles;
    for (int y = 0; y < size.height(); y += tile.height())
        for (int x = 0; x < size.width(); x += tile.width())
            tiles.append(QRect(x, y, std::min(tile.width(), size.width() - x),
                               std::min(tile.height(), size.height() - y)));
    return tiles;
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
    const QRectF target = aspect_fit(QSizeF(image_.size()), boundingRect());
    // At its natural size, on whole pixels, the picture is painted in tiles; scaled, as one piece
    // (scaled tiles would show their seams).
    const bool natural =
        target.size() == QSizeF(image_.size()) && target.topLeft() == target.topLeft().toPoint();
    const QList<QRect> tiles = natural ? picture_tiles(image_.size(), QSize(image_.width(), TILE_ROWS))
                                       : QList<QRect>{image_.rect()};
    QSGNode *node = old_node ? old_node : new QSGNode;
    if (node->childCount() != int(tiles.size())) {
        while (QSGNode *stale = node->firstChild()) {
            node->removeChildNode(stale);
            delete stale;
        }
        for (qsizetype i = 0; i < tiles.size(); ++i) node->appendChildNode(new PaintedImageNode(window()));
        node->markDirty(QSGNode::DirtyNodeAdded);
        unpainted_all_ = true;
    }
    QSGNode *child = node->firstChild();
    for (const QRect &tile : tiles) {
        const QRectF tile_target = natural ? QRectF(tile.translated(target.topLeft().toPoint())) : target;
        const bool changed = unpainted_all_ || unpainted_.intersects(tile);
        static_cast<PaintedImageNode *>(child)->set(image_, tile, tile_target, changed, pixels_lock_);
        child = child->nextSibling();
    }
    unpainted_all_ = false;
    unpainted_ = QRegion();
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
        // The texture is uploaded while the pixels may already change again: it gets pixels of its
        // own, copied under their lock.
        node->setTexture(window()->createTextureFromImage(copy_locked(image_, pixels_lock_)));
        image_dirty_ = false;
    }
    node->setFiltering(QSGTexture::Linear);
    node->setRect(aspect_fit(QSizeF(image_.size()), boundingRect()));
    return node;
}
