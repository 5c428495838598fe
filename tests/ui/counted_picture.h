/*
 * Lends heap pixels to a QImage whose cleanup function sets the caller's flag once the last QImage
 * sharing them is gone. The flag must outlive all of those images.
 */
#pragma once

#include <QImage>
#include <QSize>

#include <vector>

// A picture whose pixels say when the last image of them is gone.
struct CountedPicture {
    struct Pixels {
        std::vector<QRgb> values;
        bool &freed;
    };
    static QImage image(QSize size, bool &freed) {
        auto *pixels = new Pixels{std::vector<QRgb>(size_t(size.width()) * size.height(), 0x2040c0), freed};
        return QImage(
            reinterpret_cast<uchar *>(pixels->values.data()), size.width(), size.height(), size.width() * 4,
            QImage::Format_RGB32,
            [](void *held) {
                auto *pixels = static_cast<Pixels *>(held);
                // Set before the delete, because the reference itself lives in the deleted object.
                pixels->freed = true;
                delete pixels;
            },
            pixels);
    }
};
