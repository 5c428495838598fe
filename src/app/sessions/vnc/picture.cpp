#include "app/sessions/vnc/picture.h"

namespace app::sessions::vnc {

QRect copy_changed(const ::vnc::Framebuffer &from, ::vnc::PixelArea changed, sessions::SharedPicture &to) {
    const QRect whole(0, 0, from.width(), from.height());
    const QRect copied = to.resize(from.width(), from.height())
                             ? whole
                             : QRect(changed.x, changed.y, changed.w, changed.h) & whole;
    if (copied.isEmpty()) return {};
    ::vnc::copy_as_xrgb(
        from,
        {uint16_t(copied.x()), uint16_t(copied.y()), uint16_t(copied.width()), uint16_t(copied.height())},
        to.pixels(), size_t(from.width()) * 4);
    return copied;
}

QImage ended_picture(const QImage &last, QSize view) {
    if (view.isEmpty() || (last.width() <= view.width() && last.height() <= view.height())) return last;
    return last.scaled(view, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace app::sessions::vnc
