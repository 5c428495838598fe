#pragma once

#include <QImage>
#include <QList>
#include <QQuickItem>
#include <QRect>
#include <QRegion>

#include "window/picture_lock.h"

// Shows the latest frame scaled to fit with its aspect ratio kept and centred. Setting a new
// image only schedules a repaint. Where Qt Quick draws in software the picture is painted straight
// from the image, and at its natural size in tiles, of which a repaint draws only those that
// changed; elsewhere it is uploaded as one texture on the render thread. The pixels are read under
// the picture's lock, where it has one. The item's implicit size is the image's natural size.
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

private:
    QSGNode *update_texture_node(QSGNode *old_node);
    QSGNode *update_painted_node(QSGNode *old_node);

    QImage image_;
    QRect damage_;
    PictureLock pixels_lock_;
    bool image_dirty_ = false;
    // What the painted tiles have not shown yet: all of it, or the changed region.
    bool unpainted_all_ = true;
    QRegion unpainted_;
};

// The tiles a picture of `size` is painted in: rows of rectangles of `tile`, cut at the edges.
QList<QRect> picture_tiles(const QSize &size, const QSize &tile);

// The rectangle of a `source` picture drawn aspect-fit and centred in `bounds`.
QRectF aspect_fit(const QSizeF &source, const QRectF &bounds);
