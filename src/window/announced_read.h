#pragma once

#include <QImage>
#include <QRect>

// Qt is not built with ThreadSanitizer, which sees none of Qt's reads of a picture's pixels, on
// the calling thread or on Qt's pool, where Qt splits a large conversion or smooth scaling. Under
// it, announce_read tells ThreadSanitizer of each row of `area` that Qt is about to read, so that
// the read is checked against what is drawn into the picture meanwhile; otherwise it does
// nothing.
void announce_read(const QImage &image, const QRect &area);
