#include "window/main_window.h"

#include <QCoreApplication>
#include <QQuickWindow>

#include <atomic>

MainWindow::MainWindow(QObject *parent) : QObject(parent) {}

MainWindow::~MainWindow() = default;

QSize MainWindow::physical_size() const {
    if (!window_) return {1000, 700};
    const qreal scale = window_->devicePixelRatio();
    return {qRound(window_->width() * scale), qRound(window_->height() * scale)};
}

qreal MainWindow::scale_factor() const { return window_ ? window_->devicePixelRatio() : 1.0; }

MainWindow *WeakWindow::upgrade() const {
    if (std::this_thread::get_id() != owner_) return nullptr;
    return window_.data();
}

WeakWindow as_weak(MainWindow &window) { return WeakWindow(&window); }

namespace ui_loop {
namespace {
std::atomic<bool> LOOP_ENDED{false};
}
void mark_ended() { LOOP_ENDED = true; }
bool ended() { return LOOP_ENDED; }
}  // namespace ui_loop

bool post_to_ui(const WeakWindow &window, std::function<void(MainWindow &)> closure) {
    auto *app = QCoreApplication::instance();
    if (!app || ui_loop::ended()) return false;
    return QMetaObject::invokeMethod(
        app,
        [window, closure = std::move(closure)] {
            if (auto *target = window.upgrade()) closure(*target);
        },
        Qt::QueuedConnection);
}
