#pragma once

#include <QImage>
#include <QQuickItem>
#include <QRect>

#include <memory>

#include "window/picture_lock.h"

class PendingRepaint;
class PictureRefreshNode;

// Shows the latest frame scaled to fit with its aspect ratio kept and centred. Setting a new
// image only schedules a repaint, which redraws only what changed of a picture changed in place,
// scaled or not: where Qt Quick draws in software the picture is painted straight from the image,
// the changed part alone; elsewhere it is one texture, of which only the changed part is uploaded
// again. A picture changed in place is shown anew by its nodes alone, with no update of the item.
// The pixels are read under the picture's lock, where it has one. The item's implicit size is the
// image's natural size.
class FrameImageItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QImage image READ image WRITE set_image NOTIFY image_changed)
    // The part of the picture that changed, in its pixels, when the next image set is the same
    // pixels as the one shown (changed in place); empty when unknown. Set before the image.
    Q_PROPERTY(QRect damage READ damage WRITE set_damage NOTIFY damage_changed)
    // The lock under which the image's pixels change in place, if they do. Set before the image.
    Q_PROPERTY(PictureLock pixels_lock READ pixels_lock WRITE set_pixels_lock NOTIFY pixels_lock_changed)

public:
    explicit FrameImageItem(QQuickItem *parent = nullptr);

    QImage image() const { return image_; }
    void set_image(const QImage &image);
    QRect damage() const { return damage_; }
    void set_damage(const QRect &damage);
    PictureLock pixels_lock() const { return pixels_lock_; }
    void set_pixels_lock(const PictureLock &lock);

    Q_SIGNAL void image_changed();
    Q_SIGNAL void damage_changed();
    Q_SIGNAL void pixels_lock_changed();

protected:
    QSGNode *updatePaintNode(QSGNode *old_node, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &new_geometry, const QRectF &old_geometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void update_texture_node(PictureRefreshNode &root);
    void update_painted_node(PictureRefreshNode &root);

    QImage image_;
    QRect damage_;
    PictureLock pixels_lock_;
    // The window shows none of the picture yet: all of it is to be drawn.
    bool unpainted_all_ = true;
    // The item's nodes show image_'s pixels, so what changes in them is theirs to show.
    bool shown_ = false;
    std::shared_ptr<PendingRepaint> pending_;
};

// The part of `target`, where a picture of `size` is drawn, that shows its pixels `changed`, in
// whole device pixels of `ratio`: scaled, a shown pixel blends the picture's pixels around where
// it falls, so the pixels next to a changed one are shown anew too. Empty for no change.
QRectF shown_part(const QRect &changed, const QSize &size, const QRectF &target, qreal ratio);

// The rectangle of a `source` picture drawn aspect-fit and centred in `bounds`.
QRectF aspect_fit(const QSizeF &source, const QRectF &bounds);
