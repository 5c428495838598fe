#pragma once

#include <QImage>
#include <QQuickItem>

// Shows the latest frame scaled to fit with its aspect ratio kept and centred. Setting a new
// image only schedules a repaint. Where Qt Quick draws in software the picture is painted straight
// from the image; elsewhere it is uploaded as one texture on the render thread. The item's
// implicit size is the image's natural size.
class FrameImageItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QImage image READ image WRITE set_image NOTIFY image_changed)

public:
    explicit FrameImageItem(QQuickItem *parent = nullptr);

    QImage image() const { return image_; }
    void set_image(const QImage &image);

    Q_SIGNAL void image_changed();

protected:
    QSGNode *updatePaintNode(QSGNode *old_node, UpdatePaintNodeData *) override;

private:
    QSGNode *update_texture_node(QSGNode *old_node);
    QSGNode *update_painted_node(QSGNode *old_node);

    QImage image_;
    bool image_dirty_ = false;
};

// The rectangle of a `source` picture drawn aspect-fit and centred in `bounds`.
QRectF aspect_fit(const QSizeF &source, const QRectF &bounds);
