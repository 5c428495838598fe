#include "app/sessions/rdp/clipboard.h"

#include "app/sessions/desktop_clipboard.h"
#include "app/sessions/rdp/tab_note.h"
#include "app/sessions/selection_fetcher.h"
#include "rdp/clipboard.h"
#include "window/main_window.h"

#include <QClipboard>
#include <QMimeData>

#include <malloc.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace app::sessions::rdp {
namespace {

using ::rdp::clipboard::SharedText;
using sessions::SelectionFetcher;
using sessions::SelectionText;

// How long a program that holds the clipboard, whose window was not found, is waited for at a
// time while its text is read. One whose window is there is waited for however long it pauses.
constexpr std::chrono::milliseconds X_STEP{5'000};
// After a text of this size has gone, the allocator is asked to give its memory back.
constexpr size_t LARGE_TEXT = 4u << 20;

// The clipboard's text as the engine sees it. Changed on the UI thread (and by the engine's
// writes), read on the engine's threads. A text copied in another program is read by a thread of
// its own through an X connection of its own, so that the UI thread never waits for it.
class Mirror {
public:
    // `too_large` hears of a text copied in another program that is larger than is sent (on the
    // reader thread), with what is known of its size.
    Mirror(const std::string &x_display, std::function<void(const SelectionText &)> too_large)
        : too_large_(std::move(too_large)) {
        if (!x_display.empty())
            // The note on a text too large comes once its owner serves other programs again.
            reader_ = std::make_unique<SelectionFetcher>(x_display, ::rdp::clipboard::MAX_LOCAL_TEXT, X_STEP,
                                                         sessions::TooLargeAnswer::OnceTheOwnerIsFree);
    }

    // UI thread: the desktop clipboard changed. A text copied in another program is to be fetched
    // once every receiver of the change has been told (fetch), and the change to fetch is
    // returned: a Qt Quick text field asks the new owner what it holds as it hears of the change
    // (the window keeps its own from it, not those made elsewhere), and an owner that serves one
    // requestor at a time (xclip) would keep that question, and the UI thread, waiting until the
    // whole text had been read.
    std::optional<uint64_t> changed() {
        std::unique_lock lock(mutex_);
        if (handles_ == 0) return std::nullopt;
        ++generation_;
        // Whatever the former owner is still sending is not wanted any more.
        if (reader_) reader_->cancel();
        QClipboard *clipboard = desktop_clipboard();
        if (clipboard && clipboard->ownsClipboard() && own_write_) {
            // The engine's own write of the server's text, which it holds already.
            keep(std::exchange(own_write_, nullptr), lock);
            return std::nullopt;
        }
        own_write_.reset();
        if (clipboard && clipboard->ownsClipboard()) {
            // Copied in this program: its text is at hand.
            lock.unlock();
            keep(text_of(clipboard), lock);
            return std::nullopt;
        }
        if (reader_) {
            pending_ = true;
            return generation_;
        }
        lock.unlock();
        keep(clipboard ? text_of(clipboard) : nullptr, lock);
        return std::nullopt;
    }

    // UI thread: reads the text of `change` from the program it was copied in, unless a newer
    // change came meanwhile.
    void fetch(uint64_t change) {
        std::lock_guard lock(mutex_);
        if (change != generation_ || !pending_) return;
        reader_->fetch([this, change](SelectionText read) { fetched(change, std::move(read)); });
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
            if (reader_) reader_->cancel();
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

    // The reader thread: the text of `change` has been read.
    void fetched(uint64_t change, SelectionText read) {
        std::unique_lock lock(mutex_);
        if (change != generation_ || !pending_) return;  // replaced meanwhile
        SharedText text;
        if (read.outcome == SelectionText::Outcome::Text)
            text = std::make_shared<const std::string>(std::move(read.text));
        keep(std::move(text), lock);
        if (read.outcome == SelectionText::Outcome::TooLarge) too_large_(read);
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

    const std::function<void(const SelectionText &)> too_large_;
    std::mutex mutex_;
    std::condition_variable fetched_;
    SharedText text_;
    SharedText own_write_;  // the engine's last write until the desktop reports it
    uint64_t generation_ = 0;
    bool pending_ = false;
    int handles_ = 0;  // open engine handles: the text is kept only while there is one
    bool window_alive_ = true;
    // Last, so that its thread has ended before the rest goes: none without an X display.
    std::unique_ptr<SelectionFetcher> reader_;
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

// The note over the tab when a text copied in another program is larger than is sent. Of a text
// given up part way, only that it is larger than what had come is known.
QString too_large_note(const SelectionText &read) {
    constexpr size_t MB = 1u << 20;
    const QString size = read.at_least ? QStringLiteral("more than %1 MB").arg((read.size - 1) / MB)
                                       : QStringLiteral("%1 MB").arg((read.size + MB - 1) / MB);
    return QStringLiteral("The copied text (%1) was not sent to the remote session: at most %2 MB is sent.")
        .arg(size)
        .arg(::rdp::clipboard::MAX_LOCAL_TEXT / MB);
}

}  // namespace

void attach_clipboard(MainWindow &window) {
    QClipboard *clipboard = desktop_clipboard();
    if (!clipboard) return;
    const WeakWindow weak = as_weak(window);
    auto mirror = std::make_shared<Mirror>(clipboard_x_display(), [weak](const SelectionText &read) {
        post_to_ui(weak, [note = too_large_note(read)](MainWindow &alive) { show_tab_note(alive, note); });
    });
    QObject::connect(clipboard, &QClipboard::dataChanged, &window, [mirror, context = &window] {
        if (const auto change = mirror->changed())
            QMetaObject::invokeMethod(
                context, [mirror, change = *change] { mirror->fetch(change); }, Qt::QueuedConnection);
    });
    QObject::connect(&window, &QObject::destroyed, [mirror] { mirror->window_gone(); });
    ::rdp::clipboard::set_clipboard_opener(
        [mirror, weak]() -> common::Result<std::unique_ptr<::rdp::clipboard::DesktopClipboard>> {
            bool first = false;
            if (!mirror->opened(first)) return common::fail("the main window is gone");
            auto handle = std::make_unique<MirroredClipboard>(mirror, weak);
            if (first)
                post_to_ui(weak, [mirror](MainWindow &) {
                    if (const auto change = mirror->changed()) mirror->fetch(*change);
                });
            return std::unique_ptr<::rdp::clipboard::DesktopClipboard>(std::move(handle));
        });
}

}  // namespace app::sessions::rdp
