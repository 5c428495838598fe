#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>

#include <atomic>
#include <thread>

#include "quick/painted_image_node.h"
#include "quick/picture_drawing.h"
#include "window/picture_lock.h"

// Header only: the quick layer's drawing is the suites' own, not the peers library's.
namespace peers {

// Reads a shown picture on a thread of its own, over and over, as the window's renderers do,
// under the lock the window is handed with it: the software renderer draws it into the window's
// image itself, or paints it where it cannot; the OpenGL one copies it for a new texture. Under
// ThreadSanitizer a read without the session's lock shows as a race with the session's writes.
class PictureReader {
public:
    PictureReader(QImage picture, PictureLock lock)
        : picture_(std::move(picture)), lock_(std::move(lock)), thread_([this] { run(); }) {}
    ~PictureReader() { finish(); }
    PictureReader(const PictureReader &) = delete;
    PictureReader &operator=(const PictureReader &) = delete;

    // Stops it; how many times it read the whole picture.
    int finish() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        return reads_;
    }

private:
    void run() {
        QImage shown(picture_.size(), QImage::Format_ARGB32_Premultiplied);
        while (!done_.load()) {
            {
                const auto held = lock_.hold();
                draw_picture(shown, shown.rect(), QRectF(0.5, 0.5, 700, 500), picture_);
            }
            {
                QPainter painting(&shown);
                draw_locked(painting, QRectF(picture_.rect()), picture_, picture_.rect(), lock_);
            }
            copy_locked(picture_, lock_);
            ++reads_;
        }
    }

    const QImage picture_;
    const PictureLock lock_;
    std::atomic<bool> done_{false};
    std::atomic<int> reads_{0};
    std::thread thread_;
};

}  // namespace peers
