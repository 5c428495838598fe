#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <vector>

#include "window/main_window_rows.h"

// One row of the terminal view: the runs of its model (a list model of TermRun) drawn at their
// cells, each over its background, with every character in its own cells on the main face's
// baseline, whatever font draws it, and its underline. The row
// is laid out and painted into an image of its own when its runs, cell, font size, width or pixel
// ratio change: at once when its model is set whole, else in the window's polish step. A row that
// only moves is not painted again.
class TerminalRowItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QObject *run_model READ runs WRITE set_runs NOTIFY runs_changed)
    Q_PROPERTY(qreal cell_width READ cell_width WRITE set_cell_width NOTIFY cell_width_changed)
    Q_PROPERTY(qreal cell_height READ cell_height WRITE set_cell_height NOTIFY cell_height_changed)
    Q_PROPERTY(qreal font_size READ font_size WRITE set_font_size NOTIFY font_size_changed)
    // The row's characters at their columns, blanks between runs: what the row reads as.
    Q_PROPERTY(QString text READ text NOTIFY text_changed)

public:
    explicit TerminalRowItem(QQuickItem *parent = nullptr);

    QObject *runs() const { return runs_; }
    void set_runs(QObject *runs);
    qreal cell_width() const { return cell_width_; }
    void set_cell_width(qreal width);
    qreal cell_height() const { return cell_height_; }
    void set_cell_height(qreal height);
    qreal font_size() const { return font_size_; }
    void set_font_size(qreal size);
    QString text() const { return text_; }

    // The image the row shows (transparent where no run paints), at the window's pixel ratio.
    QImage image() const { return image_; }

    Q_SIGNAL void runs_changed();
    Q_SIGNAL void cell_width_changed();
    Q_SIGNAL void cell_height_changed();
    Q_SIGNAL void font_size_changed();
    Q_SIGNAL void text_changed();

protected:
    void updatePolish() override;
    QSGNode *updatePaintNode(QSGNode *old_node, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &new_geometry, const QRectF &old_geometry) override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    void relayout_later();
    void read_runs();
    void paint_image();

    QPointer<QObject> runs_;
    qreal cell_width_ = 9;
    qreal cell_height_ = 18;
    qreal font_size_ = 15;
    QString text_;
    std::vector<TermRun> shown_;
    QImage image_;
    bool runs_stale_ = true;
    bool image_stale_ = true;
    bool node_stale_ = true;
};
