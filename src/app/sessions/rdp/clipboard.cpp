#include "app/sessions/rdp/clipboard.h"

#include "app/sessions/rdp/tab_note.h"
#include "app/sessions/rdp/x_selection.h"
#include "rdp/clipboard.h"
#include "window/main_window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <malloc.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace app::sessions::rdp {
namespace {

using ::rdp::clipboard::SharedText;

// Each wait on the program that holds the clipboard while its text is read.
constexpr std::chrono::milliseconds X_STEP{5'000};
// After a text of this size has gone, the allocator is asked to give its memory back.
constexpr size_t LARGE_TEXT = 4u << 20;

QClipboard *desktop_clipboard() {
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                         : nullptr;
}

// The clipboard's text as the engine sees it. Changed on the UI thread (and by the engine's
// writes), read on the engine's threads. A text copied in another program is read by a thread of
// its own through an X connection of its own, so that the UI thread never waits for it.
class Mirror {
public:
    // `too_large` hears of a text copied in another program that is larger than is sent (on the
    // reader thread), with its size as far as it is known.
    Mirror(std::string x_display, std::function<void(size_t)> too_large)
        : x_display_(std::move(x_display)), too_large_(std::move(too_large)) {}
    ~Mirror() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cancel_.store(true);
        wake_.notify_all();
        if (reader_.joinable()) reader_.join();
    }

    // UI thread: the desktop clipboard changed.
    void changed() {
        std::unique_lock lock(mutex_);
        if (handles_ == 0) return;
        ++generation_;
        QClipboard *clipboard = desktop_clipboard();
        if (clipboard && clipboard->ownsClipboard() && own_write_) {
            // The engine's own write of the server's text, which it holds already.
            keep(std::exchange(own_write_, nullptr), lock);
            return;
        }
        own_write_.reset();
        if (clipboard && clipboard->ownsClipboard()) {
            // Copied in this program: its text is at hand.
            lock.unlock();
            keep(text_of(clipboard), lock);
            return;
        }
        if (!x_display_.empty()) {
            // Copied in another program: the reader thread fetches it.
            pending_ = true;
            cancel_.store(true);
            start_reader();
            wake_.notify_all();
            return;
        }
        lock.unlock();
        keep(clipboard ? text_of(clipboard) : nullptr, lock);
    }

    common::Result<SharedText> read(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        if (!fetched_.wait_for(lock, wait, [&] { return !pending_; }))
            return common::fail("the desktop clipboard's text is still being read");
        return text_;
    }

    void engine_wrote(SharedText text) {
        std::unique_lock lock(mutex_);
        own_write_ = text;
        keep(std::move(text), lock);
    }

    // An engine handle opened; false when the window is gone. The first asks for the text that is
    // on the clipboard already.
    bool opened(bool &first) {
        std::lock_guard lock(mutex_);
        if (!window_alive_) return false;
        first = handles_++ == 0;
        return true;
    }
    void closed() {
        std::unique_lock lock(mutex_);
        if (--handles_ == 0) {
            pending_ = false;
            fetched_.notify_all();
            keep(nullptr, lock);
        }
    }
    void window_gone() {
        std::lock_guard lock(mutex_);
        window_alive_ = false;
    }

private:
    static SharedText text_of(QClipboard *clipboard) {
        const QMimeData *data = clipboard->mimeData(QClipboard::Clipboard);
        if (!data || !data->hasText()) return nullptr;
        return std::make_shared<const std::string>(data->text().toStdString());
    }

    // Makes `text` the current one (under `lock`, which is taken when not held); a large text
    // that is let go gives its memory back.
    void keep(SharedText text, std::unique_lock<std::mutex> &lock) {
        if (!lock.owns_lock()) lock.lock();
        SharedText previous = std::exchange(text_, std::move(text));
        pending_ = false;
        lock.unlock();
        fetched_.notify_all();
        const bool large = previous && previous->size() >= LARGE_TEXT;
        previous.reset();
        if (large) malloc_trim(0);
    }

    void start_reader() {
        if (reader_.joinable()) return;
        reader_ = std::thread([this] { run_reader(); });
    }

    // The reader thread: fetches the newest change, once per change.
    void run_reader() {
        std::unique_ptr<SelectionReader> x = SelectionReader::open(x_display_);
        uint64_t done = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || (pending_ && generation_ != done); });
            if (stopping_) return;
            const uint64_t generation = done = generation_;
            cancel_.store(false);
            lock.unlock();
            SelectionText read;
            if (x) read = x->read(::rdp::clipboard::MAX_LOCAL_TEXT, X_STEP, cancel_);
            lock.lock();
            if (generation != generation_ || !pending_) continue;  // replaced meanwhile
            SharedText text;
            if (read.outcome == SelectionText::Outcome::Text)
                text = std::make_shared<const std::string>(std::move(read.text));
            keep(std::move(text), lock);
            if (read.outcome == SelectionText::Outcome::TooLarge) too_large_(read.size);
            lock.lock();
        }
    }

    const std::string x_display_;
    const std::function<void(size_t)> too_large_;
    std::mutex mutex_;
    std::condition_variable fetched_, wake_;
    SharedText text_;
    SharedText own_write_;  // the engine's last write until the desktop reports it
    uint64_t generation_ = 0;
    bool pending_ = false;
    bool stopping_ = false;
    std::atomic<bool> cancel_{false};
    int handles_ = 0;  // open engine handles: the text is kept only while there is one
    bool window_alive_ = true;
    std::thread reader_;
};

class MirroredClipboard : public ::rdp::clipboard::DesktopClipboard {
public:
    MirroredClipboard(std::shared_ptr<Mirror> mirror, WeakWindow window)
        : mirror_(std::move(mirror)), window_(std::move(window)) {}
    ~MirroredClipboard() override { mirror_->closed(); }

    common::Result<SharedText> read_text(std::chrono::milliseconds wait) override {
        return mirror_->read(wait);
    }

    common::Result<void> write_text(SharedText text) override {
        mirror_->engine_wrote(text);
        // Converted here, so that the UI thread only hands it to the clipboard.
        QString converted = QString::fromStdString(*text);
        text.reset();
        const bool posted = post_to_ui(window_, [converted = std::move(converted)](MainWindow &) {
            if (QClipboard *clipboard = desktop_clipboard())
                clipboard->setText(converted, QClipboard::Clipboard);
        });
        if (!posted) return common::fail("the desktop clipboard is gone with the main window");
        return {};
    }

private:
    std::shared_ptr<Mirror> mirror_;
    WeakWindow window_;
};

// The X display the desktop clipboard is on, when Qt draws with X.
std::string x_display() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return {};
    const char *display = std::getenv("DISPLAY");
    return display ? display : "";
}

// The note over the tab when a text copied in another program is larger than is sent.
QString too_large_note(size_t bytes) {
    constexpr size_t MB = 1u << 20;
    return QStringLiteral(
               "The copied text (%1 MB) was not sent to the remote session: at most %2 MB is sent.")
        .arg((bytes + MB - 1) / MB)
        .arg(::rdp::clipboard::MAX_LOCAL_TEXT / MB);
}

}  // namespace

void attach_clipboard(MainWindow &window) {
    QClipboard *clipboard = desktop_clipboard();
    if (!clipboard) return;
    const WeakWindow weak = as_weak(window);
    auto mirror = std::make_shared<Mirror>(x_display(), [weak](size_t bytes) {
        post_to_ui(weak, [bytes](MainWindow &alive) { show_tab_note(alive, too_large_note(bytes)); });
    });
    QObject::connect(clipboard, &QClipboard::dataChanged, &window, [mirror] { mirror->changed(); });
    QObject::connect(&window, &QObject::destroyed, [mirror] { mirror->window_gone(); });
    ::rdp::clipboard::set_clipboard_opener(
        [mirror, weak]() -> common::Result<std::unique_ptr<::rdp::clipboard::DesktopClipboard>> {
            bool first = false;
            if (!mirror->opened(first)) return common::fail("the main window is gone");
            auto handle = std::make_unique<MirroredClipboard>(mirror, weak);
            if (first) post_to_ui(weak, [mirror](MainWindow &) { mirror->changed(); });
            return std::unique_ptr<::rdp::clipboard::DesktopClipboard>(std::move(handle));
        });
}

}  // namespace app::sessions::rdp
