/*
 * Stores the area `rect` reports and flags the node dirty, even when the area is the same.
 */
#include "quick/repaint_marker_node.h"

void RepaintMarkerNode::mark(const QRectF &area) {
    area_ = area;
    markDirty(QSGNode::DirtyMaterial);
}
