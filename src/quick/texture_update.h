#pragma once

#include <QImage>
#include <QRegion>

#include "window/picture_lock.h"

class QSGTexture;

// Uploads `changed` of `image` into the texture made of an earlier state of the same pixels,
// reading them under `lock`: on the render thread, while the window's OpenGL context is current
// (in an item's updatePaintNode). False where it cannot (another graphics API, OpenGL ES, a texture
// of another size or an image of another format): the texture is then made anew.
bool update_texture_in_place(QSGTexture &texture, const QImage &image, const QRegion &changed,
                             const PictureLock &lock);
