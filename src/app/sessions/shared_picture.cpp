/*
 * Keeps a pixel buffer and an image that refers to it without copying; a new size replaces both,
 * and a zero width or height empties them.
 */
#include "app/sessions/shared_picture.h"

namespace app::sessions {

bool SharedPicture::resize(uint32_t width, uint32_t height) {
    if (!image_.isNull() && uint32_t(image_.width()) == width && uint32_t(image_.height()) == height)
        return false;
    if (width == 0 || height == 0) {
        clear();
        return true;
    }
    // Rows have no padding: a width of 1920 gives 7680 bytes.
    const qsizetype stride = qsizetype(width) * 4;
    // make_shared zeroes the array, so a new picture starts black.
    pixels_ = std::make_shared<uint8_t[]>(size_t(stride) * height);
    // Every copy of the image keeps the pixels alive through its own reference.
    image_ = QImage(
        pixels_.get(), int(width), int(height), stride, QImage::Format_RGB32,
        [](void *owner) { delete static_cast<std::shared_ptr<uint8_t[]> *>(owner); },
        new std::shared_ptr<uint8_t[]>(pixels_));
    return true;
}

void SharedPicture::clear() {
    image_ = QImage();
    pixels_.reset();
}

}  // namespace app::sessions
