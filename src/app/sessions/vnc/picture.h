#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include "app/sessions/shared_picture.h"
#include "vnc/framebuffer.h"

// The picture the window shows of one VNC tab: the session's framebuffer copied in place where it
// changed, and once the session has ended, what stays of it.
namespace app::sessions::vnc {

// Copies `changed` of the framebuffer `from` into `to`, made the framebuffer's size first (then
// all of it is copied), and returns what it copied.
QRect copy_changed(const ::vnc::Framebuffer &from, ::vnc::PixelArea changed, sessions::SharedPicture &to);

// What an ended tab goes on showing of its last picture: scaled down to fit `view` where it is
// larger (the view would show it no larger), else the picture itself.
QImage ended_picture(const QImage &last, QSize view);

}  // namespace app::sessions::vnc
