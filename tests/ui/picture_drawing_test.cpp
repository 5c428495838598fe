// The frame view's own drawing of a picture into the window's image, beside what Qt's painter
// draws there: the same picture, scaled or not, and nothing outside the part it is asked to draw.
#include <gtest/gtest.h>

#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "quick/picture_drawing.h"

namespace {

// Blocks of random colours, some one pixel wide: edges of every steepness, at every place.
QImage picture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const uint32_t block = uint32_t((x / (1 + x % 5)) * 31 + (y / 3) * 17);
            image.setPixel(x, y, 0xff000000u | (block * 2654435761u >> 8) | random.bounded(4u));
        }
    return image;
}

QImage painted(QSize window, const QRectF &target, const QImage &source, const QRect &clip) {
    QImage into(window, QImage::Format_RGB32);
    into.fill(0xff102030);
    QPainter painter(&into);
    painter.setClipRect(clip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, target.size() != QSizeF(source.size()));
    painter.drawImage(target, source);
    return into;
}

// The largest difference of a colour channel between the two, and where.
std::pair<int, QPoint> largest_difference(const QImage &a, const QImage &b) {
    std::pair<int, QPoint> largest{0, {}};
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            if (d > largest.first) largest = {d, {x, y}};
        }
    return largest;
}

struct Case {
    const char *name;
    QSize source;
    QRectF target;
    QRect clip;
    int most;  // the largest difference from Qt's painter allowed, of 255: blends round apart
    QSize window = {400, 300};
};

const Case CASES[] = {
    {"natural size", {120, 90}, {33, 21, 120, 90}, {0, 0, 400, 300}, 0},
    {"natural size, clipped", {120, 90}, {33, 21, 120, 90}, {50, 40, 17, 9}, 0},
    {"smaller", {389, 241}, {4.5, 10.25, 227.6, 141.0}, {0, 0, 400, 300}, 6},
    {"larger", {61, 47}, {12.3, 7.7, 371.1, 285.9}, {0, 0, 400, 300}, 6},
    {"larger, clipped", {61, 47}, {12.3, 7.7, 371.1, 285.9}, {101, 77, 37, 23}, 6},
    {"smaller, a column clipped", {389, 241}, {4.5, 10.25, 227.6, 141.0}, {150, 0, 1, 300}, 6},
    // Large enough to go past the caches, at an offset that leaves the rows' starts unaligned.
    {"natural size, a whole desktop", {997, 590}, {3, 5, 997, 590}, {0, 0, 1003, 600}, 0, {1003, 600}},
};

QImage drawn(const Case &c, const QImage &source) {
    QImage into(c.window, QImage::Format_RGB32);
    into.fill(0xff102030);
    draw_picture(into, c.clip, c.target, source);
    return into;
}

TEST(PictureDrawing, DrawsWhatQtsPainterDrawsAndOnlyWithinItsClip) {
    for (const Case &c : CASES) {
        const QImage source = picture(c.source);
        const auto [difference, at] =
            largest_difference(drawn(c, source), painted(c.window, c.target, source, c.clip));
        EXPECT_LE(difference, c.most) << c.name << ": at " << at.x() << "," << at.y();
    }
}

// A repaint of a part draws each of its pixels exactly as a repaint of the whole does, wherever
// the part begins and however wide it is: the vectorised spans and the pixels after them blend
// alike.
TEST(PictureDrawing, DrawsEachPixelOfAPartAsTheWholeDrawsIt) {
    for (Case c : CASES) {
        if (c.target.size() == QSizeF(c.source)) continue;
        const QImage source = picture(c.source);
        c.clip = QRect(QPoint(), c.window);
        const QImage whole = drawn(c, source);
        for (int left = 0; left < 8; ++left)
            for (const int width : {1, 3, 6, 9, 37}) {
                c.clip = QRect(64 + left, 40 + left, width, 3);
                const QImage part = drawn(c, source);
                for (int y = c.clip.top(); y <= c.clip.bottom(); ++y)
                    for (int x = c.clip.left(); x <= c.clip.right(); ++x)
                        ASSERT_EQ(part.pixel(x, y), whole.pixel(x, y))
                            << c.name << ": at " << x << "," << y << " of " << width << " from " << left;
            }
    }
}

TEST(PictureDrawing, DrawsOnlyOpaquePicturesInto32BitImages) {
    QImage into(10, 10, QImage::Format_RGB32);
    EXPECT_TRUE(can_draw_picture(into, QImage(4, 4, QImage::Format_RGB32)));
    EXPECT_FALSE(can_draw_picture(into, QImage(4, 4, QImage::Format_RGBX8888)));
    EXPECT_FALSE(can_draw_picture(into, QImage(4, 4, QImage::Format_RGBA8888)));
    EXPECT_FALSE(can_draw_picture(into, QImage(4, 4, QImage::Format_ARGB32_Premultiplied)));
    EXPECT_FALSE(can_draw_picture(QImage(10, 10, QImage::Format_RGB16), QImage(4, 4, QImage::Format_RGB32)));
}

}  // namespace
