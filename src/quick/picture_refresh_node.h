#pragma once

#include <QRegion>
#include <QSGNode>

#include <functional>
#include <memory>
#include <mutex>

// What changed of a picture, in its pixels, since the window last showed it: added by the item
// that shows the picture (on the window's thread), taken by its node (on the render thread).
class PendingRepaint {
public:
    void add(const QRegion &changed);
    QRegion take();

private:
    std::mutex mutex_;
    QRegion changed_;
};

// The root of a picture's nodes, which before each frame is drawn hands what changed of its
// picture to `repaint`, set by the item in its updatePaintNode. A picture changed in place is
// then shown anew with no update of its item, which would cost the window a pass over its items
// at that frame: a pointer resting on the window is delivered again to the items under it after
// any frame in which an item changed.
class PictureRefreshNode : public QSGNode {
public:
    explicit PictureRefreshNode(std::shared_ptr<PendingRepaint> pending);

    void set_repaint(std::function<void(const QRegion &)> repaint) { repaint_ = std::move(repaint); }
    void preprocess() override;

private:
    std::shared_ptr<PendingRepaint> pending_;
    std::function<void(const QRegion &)> repaint_;
};
