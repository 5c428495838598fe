#include "window/main_window.h"

#include <QCoreApplication>
#include <QQuickWindow>

#include <atomic>
#include <memory>
#include <mutex>

MainWindow::MainWindow(QObject *parent) : QObject(parent) {}

MainWindow::~MainWindow() = default;

void MainWindow::attach_window(QQuickWindow *window) {
    window_ = window;
    close_gate_ = window ? std::make_unique<CloseGate>(changes_, *window, close_wait_) : nullptr;
}

void MainWindow::on_close_wait(CloseGate::Wait wait) { close_wait_ = std::move(wait); }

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

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace {

// Qt's event queue orders a posted closure's hand-over to the UI thread with a lock of its own
// that ThreadSanitizer cannot see; passing the closure under this mutex makes that order visible
// to it, so that a sanitizer run reports only real races in what the closure reads.
std::mutex HAND_OVER;

struct Parcel {
    WeakWindow window;
    std::function<void(MainWindow &)> closure;
};

// Qt carries a queued call in a slot object that the invokeMethod template allocates and fills on
// the posting thread, and hands it to the UI thread under that same lock of its own. While it
// lives, under ThreadSanitizer, this thread's writes are not recorded, so that the slot object's
// reads and its end on the UI thread are not taken for races with its making. It spans that one
// call: what the call carries, the parcel, goes over under HAND_OVER.
class UnrecordedSlotObject {
public:
    UnrecordedSlotObject() {
#if defined(__SANITIZE_THREAD__)
        __tsan_ignore_thread_begin();
#endif
    }
    ~UnrecordedSlotObject() {
#if defined(__SANITIZE_THREAD__)
        __tsan_ignore_thread_end();
#endif
    }
    UnrecordedSlotObject(const UnrecordedSlotObject &) = delete;
    UnrecordedSlotObject &operator=(const UnrecordedSlotObject &) = delete;
};

}  // namespace

bool post_to_ui(const WeakWindow &window, std::function<void(MainWindow &)> closure) {
    auto *app = QCoreApplication::instance();
    if (!app || ui_loop::ended()) return false;
    std::shared_ptr<Parcel> parcel;
    {
        std::lock_guard lock(HAND_OVER);
        parcel = std::make_shared<Parcel>(Parcel{window, std::move(closure)});
    }
    // Held by the queued call alone, so that the parcel also goes on the UI thread.
    const UnrecordedSlotObject queued_call;
    return QMetaObject::invokeMethod(
        app,
        [parcel = std::move(parcel)] {
            Parcel taken;
            {
                std::lock_guard lock(HAND_OVER);
                taken = std::move(*parcel);
            }
            if (auto *target = taken.window.upgrade()) taken.closure(*target);
        },
        Qt::QueuedConnection);
}
