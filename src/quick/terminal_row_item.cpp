#include "quick/terminal_row_item.h"

#include <QAbstractItemModel>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "quick/painted_image_node.h"
#include "window/row_list_model.h"

namespace {

constexpr auto FONT_FAMILY = "DejaVu Sans Mono";
// Laid-out texts kept for reuse; the cache starts again once it holds this many.
constexpr qsizetype LAYOUT_CACHE_LIMIT = 4096;

// A run's text shaped in its font: its glyphs, positioned from the top-left corner of the text,
// and its natural size.
struct LaidText {
    QList<QGlyphRun> glyphs;
    QSizeF size;
};

QFont font_for(int pixel_size, bool bold, bool italic) {
    QFont font(QString::fromLatin1(FONT_FAMILY));
    font.setPixelSize(pixel_size);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    return font;
}

LaidText lay_out(const QString &text, const QFont &font) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) return {};
    return {layout.glyphRuns(), QSizeF(line.naturalTextWidth(), line.height())};
}

// Loading a font, and the fallback fonts for the characters it lacks, takes milliseconds each the
// first time it is used: the four styles at a size are loaded together, with the first row drawn
// at that size, rather than one by one in the middle of output. UI thread only; never destroyed,
// since fonts released after the application object is gone would touch freed font caches.
void load_fonts(int pixel_size) {
    static auto &LOADED = *new QHash<int, QList<QFont>>;
    if (LOADED.contains(pixel_size)) return;
    // Latin letters and accents, box drawing and blocks, an ideograph.
    const QString sample = QString::fromUtf8("Ma\u00e9\u00df\u2500\u2502\u2588\u4e2d");
    QList<QFont> &fonts = LOADED[pixel_size];
    for (const bool bold : {false, true})
        for (const bool italic : {false, true}) {
            fonts.append(font_for(pixel_size, bold, italic));
            lay_out(sample, fonts.back());
        }
}

// The same texts come back again and again in a terminal (prompts, words of logs and listings):
// each is shaped once per style and size. UI thread only; never destroyed, like the fonts.
const LaidText &laid_out(const QString &text, int pixel_size, bool bold, bool italic) {
    static auto &CACHE = *new QHash<QString, LaidText>;
    QString key = text;
    key += QChar(0);
    key += QChar(char16_t(pixel_size * 4 + (bold ? 2 : 0) + (italic ? 1 : 0)));
    if (auto found = CACHE.constFind(key); found != CACHE.constEnd()) return *found;
    if (CACHE.size() >= LAYOUT_CACHE_LIMIT) CACHE.clear();
    return *CACHE.insert(key, lay_out(text, font_for(pixel_size, bold, italic)));
}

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
    if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange) relayout_later();
}

void TerminalRowItem::relayout_later() {
    image_stale_ = true;
    polish();
}

void TerminalRowItem::updatePolish() {
    if (runs_stale_) read_runs();
    if (image_stale_) paint_image();
}

void TerminalRowItem::read_runs() {
    runs_stale_ = false;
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
    image_stale_ = false;
    node_stale_ = true;
    update();
    const qreal w = cell_width_, h = cell_height_;
    const int pixel_size = int(std::lround(font_size_));
    load_fonts(pixel_size);
    // The image ends where the last thing painted ends, within the row.
    qreal right = 0;
    for (const TermRun &run : shown_) {
        if (run.text.isEmpty() && !run.has_bg) continue;
        const qreal box = run.cols * w;
        const qreal text_width = laid_out(run.text, pixel_size, run.bold, run.italic).size.width();
        right = std::max(right, run.col * w + std::max(box, box + (text_width - box) / 2));
    }
    right = std::min(right, width());
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1;
    const QSize pixels(int(std::ceil(right * ratio)), int(std::ceil(h * ratio)));
    if (pixels.isEmpty()) {
        image_ = QImage();
        return;
    }
    image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(ratio);
    image_.fill(Qt::transparent);
    QPainter painter(&image_);
    // Later runs paint over earlier ones; within a run: background, text, underline.
    for (const TermRun &run : shown_) {
        const QRectF box(run.col * w, 0, run.cols * w, h);
        if (run.has_bg) painter.fillRect(box, run.bg);
        if (!run.text.isEmpty()) {
            const LaidText &laid = laid_out(run.text, pixel_size, run.bold, run.italic);
            const QPointF at(box.x() + (box.width() - laid.size.width()) / 2, (h - laid.size.height()) / 2);
            painter.setPen(run.fg);
            for (const QGlyphRun &glyphs : laid.glyphs) painter.drawGlyphRun(at, glyphs);
        }
        if (run.underline) painter.fillRect(QRectF(box.x(), h - 2, box.width(), 1), run.fg);
    }
}

QSGNode *TerminalRowItem::updatePaintNode(QSGNode *old_node, UpdatePaintNodeData *) {
    if (image_.isNull() || !window()) {
        delete old_node;
        return nullptr;
    }
    const QRectF target(QPointF(), QSizeF(image_.size()) / image_.devicePixelRatio());
    const bool changed = std::exchange(node_stale_, false);
    if (draws_in_software(window())) {
        auto *node = static_cast<PaintedImageNode *>(old_node);
        if (!node) node = new PaintedImageNode(window(), false);
        node->set(image_, image_.rect(), target, changed || !old_node);
        return node;
    }
    auto *node = static_cast<QSGImageNode *>(old_node);
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
    }
    if (changed || !node->texture()) node->setTexture(window()->createTextureFromImage(image_));
    node->setRect(target);
    return node;
}
