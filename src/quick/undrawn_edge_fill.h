#pragma once

#include <QObject>
#include <QSize>

#include <cstdint>

class QQuickWindow;

// Fills the device columns and rows of the window that Qt Quick leaves undrawn at a device size it
// does not draw whole (see drawn_length), which the window keeps where a window manager holds it
// at that size (maximised, tiled): in every frame, with the last column and row Qt drew, so that
// they show neither what was there before nor the clear colour. Under X only; a child of the
// window, so that it ends after the window's rendering.
class UndrawnEdgeFill : public QObject {
public:
    explicit UndrawnEdgeFill(QQuickWindow &window);
    ~UndrawnEdgeFill() override;

    // The window's device size as the window system last gave it.
    void set_device_size(QSize device) { device_size_ = device; }

private:
    // The software renderer's frame is put on the screen through the window's X connection on the
    // GUI thread: the fill copies on the screen, after it, on the same connection.
    void fill_on_screen();
    // An OpenGL frame is filled in its default framebuffer on the render thread, before the swap.
    void fill_in_frame();

    QQuickWindow &window_;
    QSize device_size_;
    // What fill_in_frame reads: copied on the render thread while the GUI thread waits for the
    // scene's synchronisation.
    QSize synchronised_size_;
    qreal synchronised_ratio_ = 1;
    // The X graphics context of the copies on the screen, made at the first.
    uint32_t graphics_context_ = 0;
};
