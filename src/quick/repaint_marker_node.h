#pragma once

#include <QRectF>
#include <QSGRenderNode>

// Marks a part of the window to repaint, for the software renderer, which repaints what a changed
// node covers and what lies below it there, and nothing else: a node that draws nothing, in front
// of a picture, has the changed part of the picture repainted alone.
class RepaintMarkerNode : public QSGRenderNode {
public:
    // Marks `area`, in the item's coordinates; where the node marked before is repainted as well.
    void mark(const QRectF &area);

    void render(const RenderState *) override {}
    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return area_; }

private:
    QRectF area_;
};
