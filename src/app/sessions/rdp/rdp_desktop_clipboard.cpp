/*
 * Keeps a locked copy of the desktop clipboard's text, so that engine threads never touch
 * QClipboard themselves. A change on the desktop makes the UI thread refresh the copy; a write by
 * the engine changes the copy first and then posts the same text to the UI thread. The copy is
 * shared by the signal connections, the opener and each open handle, so it lives as long as the
 * last of them. It is filled when the first handle opens and dropped when the last one closes.
 */
#include "app/sessions/rdp/rdp_desktop_clipboard.h"

#include "rdp/clipboard.h"
#include "window/main_window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace app::rdp_clipboard {
namespace {

QClipboard *desktop_clipboard() {
    // The cast gives null for a plain QCoreApplication as well as for no application at all.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                         : nullptr;
}

// The clipboard's text as the engine sees it. Written on the UI thread (and by the engine's
// writes), read on the engine's threads.
struct Mirror {
    std::mutex mutex;
    std::optional<std::string> text;
    int handles = 0;  // open engine handles: the copy is kept only while there is one
    bool window_alive = true;

    // UI thread: takes the clipboard's current text when a handle is open.
    void refresh() {
        {
            std::lock_guard lock(mutex);
            if (handles == 0) return;
        }
        std::optional<std::string> current;
        if (QClipboard *clipboard = desktop_clipboard()) {
            const QMimeData *data = clipboard->mimeData(QClipboard::Clipboard);
            if (data && data->hasText()) current = data->text().toStdString();
        }
        // The lock is not held while Qt is asked for the text, so the last handle may have closed
        // meanwhile. The count is therefore checked again, or text would be kept with no handle
        // open. A clipboard without text clears the copy.
        std::lock_guard lock(mutex);
        if (handles > 0) text = std::move(current);
    }
};

class MirroredClipboard : public rdp::clipboard::DesktopClipboard {
public:
    MirroredClipboard(std::shared_ptr<Mirror> mirror, WeakWindow window)
        : mirror_(std::move(mirror)), window_(std::move(window)) {}
    // The count was raised by the opener in `attach`, not by the constructor, so each object must
    // be created after exactly one increment.
    ~MirroredClipboard() override {
        std::lock_guard lock(mirror_->mutex);
        if (--mirror_->handles == 0) mirror_->text.reset();
    }

    common::Result<std::optional<std::string>> read_text() override {
        std::lock_guard lock(mirror_->mutex);
        return mirror_->text;
    }

    common::Result<void> write_text(const std::string &text) override {
        {
            // The copy changes at once, so a read that follows sees the new text without waiting
            // for the UI thread.
            std::lock_guard lock(mirror_->mutex);
            mirror_->text = text;
        }
        const bool posted = post_to_ui(window_, [text](MainWindow &) {
            if (QClipboard *clipboard = desktop_clipboard())
                clipboard->setText(QString::fromStdString(text), QClipboard::Clipboard);
        });
        if (!posted) return common::fail("the desktop clipboard is gone with the main window");
        return {};
    }

private:
    std::shared_ptr<Mirror> mirror_;
    WeakWindow window_;
};

}  // namespace

void attach(MainWindow &window) {
    QClipboard *clipboard = desktop_clipboard();
    if (!clipboard) return;
    auto mirror = std::make_shared<Mirror>();
    QObject::connect(clipboard, &QClipboard::dataChanged, &window, [mirror] { mirror->refresh(); });
    // Connected without a context object, and touching only the mirror: by the time `destroyed` is
    // emitted the MainWindow part of the object is already gone.
    QObject::connect(&window, &QObject::destroyed, [mirror] {
        std::lock_guard lock(mirror->mutex);
        mirror->window_alive = false;
    });
    const WeakWindow weak = as_weak(window);
    rdp::clipboard::set_clipboard_opener(
        [mirror, weak]() -> common::Result<std::unique_ptr<rdp::clipboard::DesktopClipboard>> {
            bool first = false;
            {
                // The window check and the count share one lock. `first` is true at each step from
                // 0 to 1, so also when a handle opens after all were closed and the text was
                // dropped.
                std::lock_guard lock(mirror->mutex);
                if (!mirror->window_alive) return common::fail("the main window is gone");
                first = mirror->handles++ == 0;
            }
            auto handle = std::make_unique<MirroredClipboard>(mirror, weak);
            // The first handle asks for the text that is on the clipboard already.
            if (first) post_to_ui(weak, [mirror](MainWindow &) { mirror->refresh(); });
            return std::unique_ptr<rdp::clipboard::DesktopClipboard>(std::move(handle));
        });
}

}  // namespace app::rdp_clipboard
