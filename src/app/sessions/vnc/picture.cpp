#include "app/sessions/vnc/picture.h"

#include <memory>
#include <vector>

#include "window/announced_read.h"

namespace app::sessions::vnc {
namespace {

using SharedPixels = std::shared_ptr<const std::vector<uint8_t>>;

// Read-only over the pixels: nothing written through the image reaches them (Qt copies first).
// Every copy of the image keeps them alive through its own reference.
QImage image_over(const ::vnc::Framebuffer &framebuffer) {
    SharedPixels pixels = framebuffer.shared_pixels();
    const uchar *bits = pixels->data();
    return QImage(
        bits, framebuffer.width(), framebuffer.height(), qsizetype(framebuffer.width()) * 4,
        QImage::Format_RGB32, [](void *owner) { delete static_cast<SharedPixels *>(owner); },
        new SharedPixels(std::move(pixels)));
}

}  // namespace

QRect show_changed(const ::vnc::Framebuffer &from, ::vnc::PixelArea changed, QImage &picture) {
    const QRect whole(0, 0, from.width(), from.height());
    if (picture.constBits() != from.pixels().data() || picture.size() != whole.size()) {
        picture = image_over(from);
        return whole;
    }
    return QRect(changed.x, changed.y, changed.w, changed.h) & whole;
}

QImage ended_picture(const QImage &last, QSize view) {
    if (view.isEmpty() || (last.width() <= view.width() && last.height() <= view.height())) return last;
    announce_read(last, last.rect());
    return last.scaled(view, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace app::sessions::vnc
