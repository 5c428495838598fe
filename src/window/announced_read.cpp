/*
 * Turns an area of a picture into one byte range per row for ThreadSanitizer.
 */
#include "window/announced_read.h"

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_read_range(void *address, unsigned long size);
#endif

void announce_read([[maybe_unused]] const QImage &image, [[maybe_unused]] const QRect &area) {
#if defined(__SANITIZE_THREAD__)
    // Clipped to the picture, so that no address outside its rows is announced; without overlap
    // the loop does not run.
    const QRect read = area & image.rect();
    const qsizetype pixel = image.depth() / 8;
    for (int y = read.top(); y <= read.bottom(); ++y)
        __tsan_read_range(const_cast<uchar *>(image.constScanLine(y)) + read.left() * pixel,
                          static_cast<unsigned long>(read.width() * pixel));
#endif
}
