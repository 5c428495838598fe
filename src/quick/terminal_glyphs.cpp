#include "quick/terminal_glyphs.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>

#include <string_view>
#include <utility>

#include "terminal/char_width.h"

namespace quick::terminal_glyphs {
namespace {

constexpr auto FONT_FAMILY = "DejaVu Sans Mono";
// Shaped characters and placed runs kept for reuse; each cache starts again once it holds this
// many.
constexpr qsizetype CHAR_CACHE_LIMIT = 8192;
constexpr qsizetype RUN_CACHE_LIMIT = 4096;
// A character no more than this much wider than its cells is drawn as it is: the cell, measured
// in the window's own text, may come out a fraction of a pixel narrower than the face's advance.
constexpr qreal SQUEEZE_SLACK = 0.5;

QFont font_for(Style style) {
    QFont font(QString::fromLatin1(FONT_FAMILY));
    font.setPixelSize(style.pixel_size);
    font.setWeight(style.bold ? QFont::Bold : QFont::Normal);
    font.setItalic(style.italic);
    return font;
}

// One character shaped alone, by whichever font draws it: its glyphs, positioned from the start
// of its advance on the baseline, and that advance.
struct Shaped {
    QList<QGlyphRun> glyphs;
    qreal advance = 0;
};

Shaped shape(const QString &text, const QFont &font) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) return {};
    // The layout puts the baseline at the ascent of the tallest font the line uses.
    const QPointF origin(line.x(), line.y() + line.ascent());
    Shaped out{layout.glyphRuns(), line.horizontalAdvance()};
    for (QGlyphRun &run : out.glyphs) {
        QList<QPointF> positions = run.positions();
        for (QPointF &position : positions) position -= origin;
        run.setPositions(positions);
    }
    return out;
}

// UI thread only; never destroyed, since fonts released after the application object is gone
// would touch freed font caches.
Shaped shaped(char32_t ch, Style style) {
    static auto &CACHE = *new QHash<quint64, Shaped>;
    const quint64 key = quint64(ch) | quint64(style.pixel_size) << 21 | quint64(style.bold) << 40 |
                        quint64(style.italic) << 41;
    if (auto found = CACHE.constFind(key); found != CACHE.constEnd()) return *found;
    if (CACHE.size() >= CHAR_CACHE_LIMIT) CACHE.clear();
    return *CACHE.insert(key, shape(QString::fromUcs4(&ch, 1), font_for(style)));
}

// Collects glyphs into pieces, one per stretch of one font.
class Pieces {
public:
    void add(const QGlyphRun &run, qreal dx) {
        if (!indexes_.isEmpty() && run.rawFont() != font_) close();
        font_ = run.rawFont();
        indexes_ += run.glyphIndexes();
        for (const QPointF &position : run.positions()) positions_.push_back(position + QPointF(dx, 0));
    }
    void add_squeezed(const QGlyphRun &run, qreal left, qreal squeeze) {
        close();
        pieces_.push_back({run, left, squeeze});
    }
    QList<Piece> take() {
        close();
        return std::move(pieces_);
    }

private:
    void close() {
        if (indexes_.isEmpty()) return;
        QGlyphRun run;
        run.setRawFont(font_);
        run.setGlyphIndexes(std::exchange(indexes_, {}));
        run.setPositions(std::exchange(positions_, {}));
        pieces_.push_back({run});
    }

    QList<Piece> pieces_;
    QRawFont font_;
    QList<quint32> indexes_;
    QList<QPointF> positions_;
};

QList<Piece> place(const QString &text, int cols, qreal cell_width, Style style) {
    const QList<uint> chars = text.toUcs4();
    QList<int> spans;
    int total = 0;
    for (const uint ch : chars) total += spans.emplace_back(terminal::is_wide_char(char32_t(ch)) ? 2 : 1);
    // On a screen of one column every character has one cell.
    if (total != cols) spans.fill(1);
    Pieces pieces;
    qreal left = 0;
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const Shaped glyphs = shaped(char32_t(chars[i]), style);
        const qreal room = spans[i] * cell_width;
        for (const QGlyphRun &run : glyphs.glyphs) {
            if (glyphs.advance > room + SQUEEZE_SLACK)
                pieces.add_squeezed(run, left, room / glyphs.advance);
            else
                pieces.add(run, left + (room - glyphs.advance) / 2);
        }
        left += room;
    }
    return pieces.take();
}

struct RunKey {
    QString text;
    int cols = 0;
    qreal cell_width = 0;
    int pixel_size = 0;
    bool bold = false;
    bool italic = false;
    bool operator==(const RunKey &) const = default;
};

size_t qHash(const RunKey &key, size_t seed = 0) {
    return qHashMulti(seed, key.text, key.cols, key.cell_width, key.pixel_size, key.bold, key.italic);
}

struct MainFace {
    qreal ascent = 0;
    qreal height = 0;
};

}  // namespace

const QList<Piece> &placed_run(const QString &text, int cols, qreal cell_width, Style style) {
    static auto &CACHE = *new QHash<RunKey, QList<Piece>>;
    RunKey key{text, cols, cell_width, style.pixel_size, style.bold, style.italic};
    if (auto found = CACHE.constFind(key); found != CACHE.constEnd()) return *found;
    if (CACHE.size() >= RUN_CACHE_LIMIT) CACHE.clear();
    QList<Piece> pieces = place(text, cols, cell_width, style);
    return *CACHE.insert(std::move(key), std::move(pieces));
}

qreal baseline(qreal cell_height, int pixel_size) {
    static auto &FACES = *new QHash<int, MainFace>;
    auto found = FACES.constFind(pixel_size);
    if (found == FACES.constEnd()) {
        const QFontMetricsF metrics(font_for({pixel_size, false, false}));
        found = FACES.insert(pixel_size, {metrics.ascent(), metrics.height()});
    }
    return (cell_height - found->height) / 2 + found->ascent;
}

void load_fonts(int pixel_size) {
    static auto &LOADED = *new QSet<int>;
    if (LOADED.contains(pixel_size)) return;
    LOADED.insert(pixel_size);
    // Latin letters and accents, box drawing and blocks, an ideograph.
    constexpr std::u32string_view SAMPLE = U"Ma\u00e9\u00df\u2500\u2502\u2588\u4e2d";
    for (const bool bold : {false, true})
        for (const bool italic : {false, true})
            for (const char32_t ch : SAMPLE) shaped(ch, {pixel_size, bold, italic});
}

}  // namespace quick::terminal_glyphs
