#pragma once

#include <QGlyphRun>
#include <QList>
#include <QString>

// The glyphs of terminal text placed on the grid: every character in its own cells and on the
// main face's baseline, whichever font (the main face in its style or a fallback) draws it.
namespace quick::terminal_glyphs {

struct Style {
    int pixel_size = 15;
    bool bold = false;
    bool italic = false;
};

// Glyphs of one font drawn as they are, or one character drawn narrower to fit its cells.
struct Piece {
    // From the run's left edge on the baseline; for a squeezed character, from its own left edge.
    QGlyphRun glyphs;
    qreal left = 0;     // where a squeezed character's cells start, from the run's left edge
    qreal squeeze = 1;  // its horizontal scale; 1 for glyphs drawn as they are
};

// The pieces of a run of `cols` cells, `cell_width` wide each: each character is centred in its
// cells (two for a wide one, one for every other), and one wider than its cells is squeezed into
// them. UI thread only; the result is kept for the next run of the same text and cells.
const QList<Piece> &placed_run(const QString &text, int cols, qreal cell_width, Style style);

// The main face's baseline in a row `cell_height` high: the face's own line centred in the row.
qreal baseline(qreal cell_height, int pixel_size);

// Loads the main face's four styles at a size, and the fallback fonts of common characters, at
// once rather than one by one in the middle of output. UI thread only.
void load_fonts(int pixel_size);

}  // namespace quick::terminal_glyphs
