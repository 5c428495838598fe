#pragma once

#include <QImage>

#include <cstdint>
#include <memory>

// The picture the window shows of one session's desktop, which the session's frames are copied
// into in place.
namespace app::sessions {

// Its image hands out copies that share the pixels, which are then changed in place (never
// through the image, so no copy of them is ever made). A copy still held keeps its pixels alive
// after a resize.
class SharedPicture {
public:
    // Makes it width x height, with new pixels only when the size changes; true when it changed.
    bool resize(uint32_t width, uint32_t height);
    void clear();
    // Format_RGB32, null when empty.
    const QImage &image() const { return image_; }
    uint8_t *pixels() const { return pixels_.get(); }

private:
    std::shared_ptr<uint8_t[]> pixels_;
    QImage image_;
};

}  // namespace app::sessions
