#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include "vnc/framebuffer.h"

// The picture the window shows of one VNC tab: the session's framebuffer itself, whose pixels
// the window reads under the session's lock, and once the session has ended, what stays of it.
namespace app::sessions::vnc {

// Makes `picture` an image over the pixels of the framebuffer `from` (Format_RGB32, which
// keeps them alive), anew where it shows other pixels or another size (then all of it changed),
// and returns what changed of it: `changed`, within the framebuffer. Under the session's lock.
QRect show_changed(const ::vnc::Framebuffer &from, ::vnc::PixelArea changed, QImage &picture);

// What an ended tab goes on showing of its last picture: scaled down to fit `view` where it is
// larger (the view would show it no larger), else the picture itself.
QImage ended_picture(const QImage &last, QSize view);

}  // namespace app::sessions::vnc
