#include "quick/screen_fit.h"

#include <QEvent>
#include <QScreen>

#include <algorithm>

namespace {

// Bounds the window's size and its smallest size by the area less the window's frame; once the
// window is on the screen, also moves its frame into the area.
void fit(QWindow &window) {
    const QScreen *screen = window.screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = window.frameMargins();
    const QSize room = area.size().shrunkBy(frame);
    window.setMinimumSize(window.minimumSize().boundedTo(room));
    const QSize size = window.size().boundedTo(room);
    if (size != window.size()) window.resize(size);
    if (!window.isExposed()) return;
    const QRect placed(window.framePosition(), size.grownBy(frame));
    if (area.contains(placed)) return;
    window.setFramePosition({std::clamp(placed.x(), area.left(), area.right() + 1 - placed.width()),
                             std::clamp(placed.y(), area.top(), area.bottom() + 1 - placed.height())});
}

// The frame around the window is known once the window manager has shown the window.
class FitOnFirstExposure : public QObject {
public:
    explicit FitOnFirstExposure(QWindow &window) : QObject(&window), window_(window) {}

    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Expose && window_.isExposed()) {
            window_.removeEventFilter(this);
            fit(window_);
            deleteLater();
        }
        return false;
    }

private:
    QWindow &window_;
};

}  // namespace

void fit_to_screen(QWindow &window) {
    fit(window);
    window.installEventFilter(new FitOnFirstExposure(window));
}
