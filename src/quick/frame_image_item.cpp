/*
 * Draws a QImage fitted into the item with its proportions kept, and repaints only the changed
 * part where it can. set_image chooses the way: new damage in a picture already shown goes into
 * the shared pending_ region, while anything else sets unpainted_all_ and has updatePaintNode draw
 * the picture whole. updatePaintNode also gives the root node a function that repaints a region,
 * one for the software renderer and one for textures. set_damage must come before the set_image it
 * describes, which reads the stored rectangle.
 */
#include "quick/frame_image_item.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>
#include <cmath>

#include "quick/painted_image_node.h"
#include "quick/picture_refresh_node.h"
#include "quick/repaint_marker_node.h"
#include "quick/texture_update.h"

FrameImageItem::FrameImageItem(QQuickItem *parent)
    : QQuickItem(parent), pending_(std::make_shared<PendingRepaint>()) {
    setFlag(ItemHasContents, true);
}

void FrameImageItem::set_image(const QImage &image) {
    // The same buffer, size and format mean that the pixels were rewritten where they lie. This
    // has to be compared before image_ is replaced.
    const bool in_place = !image_.isNull() && image.constBits() == image_.constBits() &&
                          image.size() == image_.size() && image.format() == image_.format();
    image_ = image;
    setImplicitSize(image.width(), image.height());
    emit image_changed();
    if (in_place && !damage_.isEmpty() && shown_ && window()) {
        // Clipped to the picture, so damage reaching past its edge adds nothing outside. Only the
        // window is updated, not the item, so this way does not ask for updatePaintNode.
        pending_->add(damage_ & image.rect());
        window()->update();
        return;
    }
    unpainted_all_ = true;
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
    // A mere move leaves the fitted rectangle as it is, since that lies in the item's own
    // coordinates.
    if (new_geometry.size() != old_geometry.size()) update();
}

void FrameImageItem::itemChange(ItemChange change, const ItemChangeData &value) {
    // Another window's scene graph: the picture is drawn anew there.
    if (change == ItemSceneChange) {
        shown_ = false;
        unpainted_all_ = true;
    }
    QQuickItem::itemChange(change, value);
}

// The smaller scale wins, so the whole source fits. A 1600x900 source in bounds of 800x600 has
// scales of 0.5 and about 0.67; it becomes 800x450, with 75 free above and below.
QRectF aspect_fit(const QSizeF &source, const QRectF &bounds) {
    if (source.isEmpty() || bounds.isEmpty()) return {};
    const qreal scale = std::min(bounds.width() / source.width(), bounds.height() / source.height());
    const QSizeF size = source * scale;
    return {bounds.x() + (bounds.width() - size.width()) / 2,
            bounds.y() + (bounds.height() - size.height()) / 2, size.width(), size.height()};
}

// Maps changed picture pixels to the area of the item to repaint, widened to whole device pixels.
// With a 100x100 picture shown as 200x200 at the origin and a ratio of 1, a change of 5x5 at (10,
// 10) reaches from 9 to 16, which gives 14x14 at (18, 18).
QRectF shown_part(const QRect &changed, const QSize &size, const QRectF &target, qreal ratio) {
    const QRect within = changed & QRect(QPoint(), size);
    if (within.isEmpty() || target.isEmpty() || ratio <= 0) return {};
    // A shown pixel blends the picture's pixels within half a pixel of where its centre falls.
    const QRectF reach = QRectF(within).adjusted(-1, -1, 1, 1);
    const qreal x_scale = target.width() / size.width(), y_scale = target.height() / size.height();
    const auto device = [&](qreal x, qreal y) {
        return QPointF((target.x() + x * x_scale) * ratio, (target.y() + y * y_scale) * ratio);
    };
    const QPointF top_left = device(reach.left(), reach.top()),
                  bottom_right = device(reach.right(), reach.bottom());
    // The widening by a pixel can step over the picture's edge; these corners hold the result
    // within the picture.
    const QPointF picture_top_left = device(0, 0), picture_bottom_right = device(size.width(), size.height());
    const qreal left = std::max(std::floor(top_left.x()), std::floor(picture_top_left.x()));
    const qreal top = std::max(std::floor(top_left.y()), std::floor(picture_top_left.y()));
    const qreal right = std::min(std::ceil(bottom_right.x()), std::ceil(picture_bottom_right.x()));
    const qreal bottom = std::min(std::ceil(bottom_right.y()), std::ceil(picture_bottom_right.y()));
    return QRectF(left / ratio, top / ratio, (right - left) / ratio, (bottom - top) / ratio);
}

// Qt calls this while the GUI thread is blocked, so the item's fields can be read here. The pixels
// may still be written elsewhere, which is why they have a lock of their own.
QSGNode *FrameImageItem::updatePaintNode(QSGNode *old_node, UpdatePaintNodeData *) {
    if (image_.isNull() || !window()) {
        // Returning null does not free the old node. With shown_ cleared, the next set_image takes
        // the way of the whole picture.
        delete old_node;
        shown_ = false;
        return nullptr;
    }
    auto *root = static_cast<PictureRefreshNode *>(old_node);
    if (!root) {
        root = new PictureRefreshNode(pending_);
        unpainted_all_ = true;
    }
    // Drawn whole, what changed before is drawn with it.
    if (unpainted_all_) pending_->take();
    if (draws_in_software(window()))
        update_painted_node(*root);
    else
        update_texture_node(*root);
    unpainted_all_ = false;
    shown_ = true;
    return root;
}

// The picture, and in front of it the marker of its part that changed, which the software
// renderer then repaints alone.
void FrameImageItem::update_painted_node(PictureRefreshNode &root) {
    // The nodes are added once and in this order, which firstChild and lastChild below rely on.
    if (!root.firstChild()) {
        root.appendChildNode(new PaintedImageNode(window()));
        root.appendChildNode(new RepaintMarkerNode);
    }
    auto *picture = static_cast<PaintedImageNode *>(root.firstChild());
    auto *marker = static_cast<RepaintMarkerNode *>(root.lastChild());
    const QRectF target = aspect_fit(QSizeF(image_.size()), boundingRect());
    picture->set(image_, image_.rect(), target, unpainted_all_, pixels_lock_);
    root.set_repaint([marker, size = image_.size(), target,
                      ratio = window()->effectiveDevicePixelRatio()](const QRegion &changed) {
        // One rectangle around the whole region: two small changes in opposite corners repaint
        // nearly the full picture.
        marker->mark(shown_part(changed.boundingRect(), size, target, ratio));
    });
}

// The picture as one texture, of which only what changed is uploaded again where it can be.
void FrameImageItem::update_texture_node(PictureRefreshNode &root) {
    auto *node = static_cast<QSGImageNode *>(root.firstChild());
    if (!node) {
        node = window()->createImageNode();
        // The node deletes its old texture when setTexture gives it another, so the calls below
        // need no delete.
        node->setOwnsTexture(true);
        root.appendChildNode(node);
    }
    // A texture of its own is uploaded later on, while the pixels may already change again: it
    // gets pixels of their own, copied under their lock.
    if (unpainted_all_) node->setTexture(window()->createTextureFromImage(copy_locked(image_, pixels_lock_)));
    node->setFiltering(QSGTexture::Linear);
    node->setRect(aspect_fit(QSizeF(image_.size()), boundingRect()));
    // The captured QImage shares its pixels with image_, so the function later reads what was
    // written in place. Each run of updatePaintNode sets the function anew with the current
    // picture and lock.
    root.set_repaint([node, window = window(), image = image_, lock = pixels_lock_](const QRegion &changed) {
        if (!update_texture_in_place(*node->texture(), image, changed, lock))
            node->setTexture(window->createTextureFromImage(copy_locked(image, lock)));
        // The node cannot notice that its texture's content changed; without the mark the renderer
        // may not draw it again.
        node->markDirty(QSGNode::DirtyMaterial);
    });
}
