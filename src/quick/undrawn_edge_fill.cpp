/*
 * Repeats the last drawn column and row over the device pixels past them, by one of two routes
 * chosen when the object is made. With the software renderer the X server copies within the window
 * after a frame is shown; otherwise the frame's own framebuffer is blitted on the render thread,
 * from a size and ratio copied at synchronisation. Both routes compare the sizes from edges() and
 * leave when nothing is undrawn.
 */
#include "quick/undrawn_edge_fill.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QQuickWindow>

#include <xcb/xcb.h>

#include "quick/painted_image_node.h"
#include "quick/whole_device_size.h"

namespace {

// The window's drawn part and its whole device size, in one renderer's own coordinates: the
// undrawn columns and rows lie past the drawn ones there.
struct Edges {
    QSize drawn, device;
    // An empty or invalid drawn part has no column or row to copy from.
    bool any_undrawn() const { return drawn.isValid() && !drawn.isEmpty() && drawn != device; }
};

// At a ratio of 2 a width of 1001 is drawn to 1000 in software and whole in OpenGL; at 1.75 a
// width of 1007 is drawn to 1006 by both.
Edges edges(QSize device, qreal ratio, bool software) {
    return {
        QSize(drawn_length(device.width(), ratio, software), drawn_length(device.height(), ratio, software)),
        device};
}

}  // namespace

UndrawnEdgeFill::UndrawnEdgeFill(QQuickWindow &window) : QObject(&window), window_(window) {
    if (draws_in_software(&window)) {
        connect(&window, &QQuickWindow::frameSwapped, this, &UndrawnEdgeFill::fill_on_screen);
        return;
    }
    // Direct, so that the copy is made while the GUI thread is held; a queued call would come
    // later, on the GUI thread.
    connect(
        &window, &QQuickWindow::afterSynchronizing, this,
        [this] {
            synchronised_size_ = device_size_;
            synchronised_ratio_ = window_.devicePixelRatio();
        },
        Qt::DirectConnection);
    // Direct too: the blits need the render thread's current context.
    connect(&window, &QQuickWindow::afterRendering, this, &UndrawnEdgeFill::fill_in_frame,
            Qt::DirectConnection);
}

UndrawnEdgeFill::~UndrawnEdgeFill() {
    if (!graphics_context_ || !qGuiApp) return;
    if (const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        xcb_free_gc(x11->connection(), graphics_context_);
}

void UndrawnEdgeFill::fill_on_screen() {
    const Edges at = edges(device_size_, window_.devicePixelRatio(), true);
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!at.any_undrawn() || !x11) return;
    xcb_connection_t *connection = x11->connection();
    const auto window = xcb_window_t(window_.winId());
    if (!graphics_context_) {
        graphics_context_ = xcb_generate_id(connection);
        // Otherwise the server would answer the copies with exposure events.
        const uint32_t no_exposures = 0;
        xcb_create_gc(connection, graphics_context_, window, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);
    }
    const int width = at.device.width(), height = at.device.height();
    // Columns go first, over the whole height, so that the last drawn row is already full when it
    // is copied down; this fills the corner.
    for (int x = at.drawn.width(); x < width; ++x)
        xcb_copy_area(connection, window, window, graphics_context_, int16_t(at.drawn.width() - 1), 0,
                      int16_t(x), 0, 1, uint16_t(height));
    for (int y = at.drawn.height(); y < height; ++y)
        xcb_copy_area(connection, window, window, graphics_context_, 0, int16_t(at.drawn.height() - 1), 0,
                      int16_t(y), uint16_t(width), 1);
    xcb_flush(connection);
}

void UndrawnEdgeFill::fill_in_frame() {
    const Edges at = edges(synchronised_size_, synchronised_ratio_, false);
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!at.any_undrawn() || !context) return;
    window_.beginExternalCommands();
    QOpenGLExtraFunctions *gl = context->extraFunctions();
    const GLuint framebuffer = context->defaultFramebufferObject();
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    // A scissor left on by the scene would clip the blits.
    gl->glDisable(GL_SCISSOR_TEST);
    // GL counts rows from the bottom, where the scene starts: its undrawn rows are the top ones.
    const int width = at.device.width(), height = at.device.height();
    const int column = at.drawn.width() - 1, row = at.drawn.height() - 1;
    // Columns before rows here too, for the corner. With 1006 of 1007 columns drawn, column 1005
    // is copied to 1006.
    for (int x = at.drawn.width(); x < width; ++x)
        gl->glBlitFramebuffer(column, 0, column + 1, height, x, 0, x + 1, height, GL_COLOR_BUFFER_BIT,
                              GL_NEAREST);
    for (int y = at.drawn.height(); y < height; ++y)
        gl->glBlitFramebuffer(0, row, width, row + 1, 0, y, width, y + 1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    window_.endExternalCommands();
}
