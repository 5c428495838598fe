/*
 * Paints on the root window of an X display and reads the whole screen back as bytes. Each call
 * opens its own connection, which closes itself on return or throw. Colours are passed as raw
 * pixel values in both directions, which fits a screen whose visual keeps red, green and blue in
 * bits 16 to 23, 8 to 15 and 0 to 7.
 */
#include "peers/x_drawing.h"

#include <memory>
#include <stdexcept>

// Last: Xlib defines macros (None, Bool, Status) that clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace peers {
namespace {

using Connection = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

Connection open(const std::string &display) {
    Connection connection(XOpenDisplay(display.c_str()), &XCloseDisplay);
    if (!connection) throw std::runtime_error("cannot open the X display " + display);
    return connection;
}

}  // namespace

void fill_rectangle(const std::string &display, int x, int y, int width, int height, uint32_t rgb) {
    const Connection connection = open(display);
    Display *x11 = connection.get();
    const GC gc = XCreateGC(x11, DefaultRootWindow(x11), 0, nullptr);
    XSetForeground(x11, gc, rgb);
    XFillRectangle(x11, DefaultRootWindow(x11), gc, x, y, unsigned(width), unsigned(height));
    XFreeGC(x11, gc);
    // Waits until the server has carried out the drawing, so a read that follows sees it.
    XSync(x11, False);
}

std::vector<uint8_t> screen_rgb(const std::string &display) {
    const Connection connection = open(display);
    Display *x11 = connection.get();
    const int screen = DefaultScreen(x11);
    const int width = DisplayWidth(x11, screen), height = DisplayHeight(x11, screen);
    XImage *image =
        XGetImage(x11, DefaultRootWindow(x11), 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) throw std::runtime_error("cannot read the screen of " + display);
    std::vector<uint8_t> rgb;
    // The cast makes the product a size_t; 800 x 600 needs 1,440,000 bytes.
    rgb.reserve(size_t(width) * height * 3);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            // The casts keep the low 8 bits, so 0x112233 gives 0x11, 0x22, 0x33. Rows have no
            // padding: at width 800, column 2 of row 1 starts at byte (800 + 2) * 3 = 2406.
            const unsigned long pixel = XGetPixel(image, column, row);
            rgb.insert(rgb.end(), {uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel)});
        }
    XDestroyImage(image);
    return rgb;
}

}  // namespace peers
