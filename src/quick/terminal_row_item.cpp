/*
 * Paints a row of runs into an image and hands it to the scene graph as a single node. Changes set
 * stale flags and ask for a polish; updatePolish then copies the runs and paints, and
 * updatePaintNode gives the node the new image. Each flag guards one step (model to shown_, shown_
 * to image_, image_ to node) and is cleared as that step starts.
 */
#include "quick/terminal_row_item.h"

#include <QAbstractItemModel>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>

#include <algorithm>
#include <cmath>

#include "quick/painted_image_node.h"
#include "quick/terminal_glyphs.h"
#include "window/row_list_model.h"

namespace {

// Pads with blanks up to each run's column: "ab" at column 0 and "c" at column 4 are joined with
// two blanks. Runs without text add nothing, so a trailing background leaves no blanks.
QString text_of(const std::vector<TermRun> &runs) {
    QString out;
    for (const TermRun &run : runs) {
        if (run.text.isEmpty()) continue;
        if (out.size() < run.col) out += QString(run.col - out.size(), QChar(' '));
        out += run.text;
    }
    return out;
}

}  // namespace

TerminalRowItem::TerminalRowItem(QQuickItem *parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void TerminalRowItem::set_runs(QObject *runs) {
    if (runs == runs_) return;
    // Without this the old model would go on marking this row stale.
    if (runs_) disconnect(runs_, nullptr, this, nullptr);
    runs_ = runs;
    if (auto *model = qobject_cast<QAbstractItemModel *>(runs)) {
        const auto changed = [this] {
            runs_stale_ = true;
            relayout_later();
        };
        connect(model, &QAbstractItemModel::dataChanged, this, changed);
        connect(model, &QAbstractItemModel::rowsInserted, this, changed);
        connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
        connect(model, &QAbstractItemModel::modelReset, this, changed);
        connect(model, &QAbstractItemModel::layoutChanged, this, changed);
    }
    // The main window's run models are set whole: the row is painted at once, inside the time
    // its writer gives the update, rather than with every other changed row in one frame.
    if (auto *rows = qobject_cast<RowModelBase *>(runs))
        connect(rows, &RowModelBase::rows_set, this, [this] { updatePolish(); });
    runs_stale_ = true;
    relayout_later();
    emit runs_changed();
}

void TerminalRowItem::set_cell_width(qreal width) {
    if (width == cell_width_) return;
    cell_width_ = width;
    relayout_later();
    emit cell_width_changed();
}

void TerminalRowItem::set_cell_height(qreal height) {
    if (height == cell_height_) return;
    cell_height_ = height;
    relayout_later();
    emit cell_height_changed();
}

void TerminalRowItem::set_font_size(qreal size) {
    if (size == font_size_) return;
    font_size_ = size;
    relayout_later();
    emit font_size_changed();
}

void TerminalRowItem::geometryChange(const QRectF &new_geometry, const QRectF &old_geometry) {
    QQuickItem::geometryChange(new_geometry, old_geometry);
    if (new_geometry.size() != old_geometry.size()) relayout_later();
}

void TerminalRowItem::itemChange(ItemChange change, const ItemChangeData &data) {
    QQuickItem::itemChange(change, data);
    // Either can bring another pixel ratio, which sets the image's size in pixels.
    if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange) relayout_later();
}

void TerminalRowItem::relayout_later() {
    image_stale_ = true;
    polish();
}

// Also called directly on rows_set: a polish already queued for the same change then finds both
// flags clear and does nothing. Runs are read first, so that the painting uses the new ones.
void TerminalRowItem::updatePolish() {
    if (runs_stale_) read_runs();
    if (image_stale_) paint_image();
}

void TerminalRowItem::read_runs() {
    runs_stale_ = false;
    // A null, destroyed or other kind of model gives no rows, which empties the row.
    const auto *model = dynamic_cast<const RowListModel<TermRun> *>(runs_.data());
    std::vector<TermRun> runs = model ? model->rows() : std::vector<TermRun>{};
    if (runs == shown_) return;
    shown_ = std::move(runs);
    image_stale_ = true;
    if (QString text = text_of(shown_); text != text_) {
        text_ = std::move(text);
        emit text_changed();
    }
}

void TerminalRowItem::paint_image() {
    namespace glyphs = quick::terminal_glyphs;
    image_stale_ = false;
    // Set ahead of the early return below, so that an image that became null still reaches
    // updatePaintNode, which then drops the node.
    node_stale_ = true;
    update();
    const qreal w = cell_width_, h = cell_height_;
    const int pixel_size = int(std::lround(font_size_));
    glyphs::load_fonts(pixel_size);
    // The image ends where the last run's cells end, a cell further after text for the ink of a
    // slanted last letter, within the row.
    qreal right = 0;
    for (const TermRun &run : shown_) {
        if (run.text.isEmpty() && !run.has_bg) continue;
        // With cells 9 wide, a run at column 2 over 3 cells ends at 45, or at 54 with text.
        right = std::max(right, (run.col + run.cols + (run.text.isEmpty() ? 0 : 1)) * w);
    }
    right = std::min(right, width());
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1;
    // Rounded up to keep a part pixel at the edge: 54 at a ratio of 1.25 is 67.5, so 68 pixels.
    const QSize pixels(int(std::ceil(right * ratio)), int(std::ceil(h * ratio)));
    if (pixels.isEmpty()) {
        image_ = QImage();
        return;
    }
    image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(ratio);
    // A new QImage holds uninitialised pixels, and the runs need not cover them all.
    image_.fill(Qt::transparent);
    QPainter painter(&image_);
    // Every font draws on the main face's baseline; the image's bounds are the row's.
    const qreal baseline = glyphs::baseline(h, pixel_size);
    // Later runs paint over earlier ones; within a run: background, text, underline.
    for (const TermRun &run : shown_) {
        const QRectF box(run.col * w, 0, run.cols * w, h);
        if (run.has_bg) painter.fillRect(box, run.bg);
        if (!run.text.isEmpty()) {
            painter.setPen(run.fg);
            const QPointF at(box.x(), baseline);
            const QList<glyphs::Piece> pieces =
                glyphs::placed_run(run.text, run.cols, w, {pixel_size, run.bold, run.italic});
            for (const glyphs::Piece &piece : pieces) {
                // Unsqueezed glyphs are drawn from the run's origin. A squeezed piece gets its
                // own, moved before scaling so that piece.left is not shrunk too; only x is
                // scaled, which keeps the baseline.
                if (piece.squeeze == 1) {
                    painter.drawGlyphRun(at, piece.glyphs);
                    continue;
                }
                painter.save();
                painter.translate(at.x() + piece.left, at.y());
                painter.scale(piece.squeeze, 1);
                painter.drawGlyphRun(QPointF(), piece.glyphs);
                painter.restore();
            }
        }
        if (run.underline) painter.fillRect(QRectF(box.x(), h - 2, box.width(), 1), run.fg);
    }
}

QSGNode *TerminalRowItem::updatePaintNode(QSGNode *old_node, UpdatePaintNodeData *) {
    if (image_.isNull() || !window()) {
        delete old_node;
        return nullptr;
    }
    // Taken from the image's whole pixels, so that it is not stretched: 68 pixels at 1.25 cover
    // 54.4.
    const QRectF target(QPointF(), QSizeF(image_.size()) / image_.devicePixelRatio());
    const bool changed = std::exchange(node_stale_, false);
    if (draws_in_software(window())) {
        // The cast relies on old_node being what this method returned before, so the window must
        // keep its renderer while the node lives.
        auto *node = static_cast<PaintedImageNode *>(old_node);
        if (!node) node = new PaintedImageNode(window());
        node->set(image_, image_.rect(), target, changed || !old_node);
        return node;
    }
    auto *node = static_cast<QSGImageNode *>(old_node);
    if (!node) {
        node = window()->createImageNode();
        // The node then deletes its texture when another is set or when it is deleted itself.
        node->setOwnsTexture(true);
    }
    if (changed || !node->texture()) node->setTexture(window()->createTextureFromImage(image_));
    node->setRect(target);
    return node;
}
