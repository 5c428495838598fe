/*
 * Merges changed regions under a lock until the node takes them all before a frame.
 */
#include "quick/picture_refresh_node.h"

void PendingRepaint::add(const QRegion &changed) {
    const std::lock_guard held(mutex_);
    changed_ += changed;
}

QRegion PendingRepaint::take() {
    const std::lock_guard held(mutex_);
    return std::exchange(changed_, QRegion());
}

PictureRefreshNode::PictureRefreshNode(std::shared_ptr<PendingRepaint> pending)
    : pending_(std::move(pending)) {
    // Without this flag the scene graph does not call `preprocess`.
    setFlag(UsePreprocess);
}

void PictureRefreshNode::preprocess() {
    const QRegion changed = pending_->take();
    // The lock is released by now, so `repaint_` may call `add`; with no function set, the changes
    // taken are dropped.
    if (!changed.isEmpty() && repaint_) repaint_(changed);
}
