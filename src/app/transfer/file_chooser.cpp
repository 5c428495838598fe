/*
 * Shows the file dialog on the UI thread and lets a worker thread block until it is answered.
 * ask_from_worker posts the question and waits on a future, which the user's answer, a stop
 * request or the loss of the posted closure fills through a shared Reply.
 */
#include "app/transfer/file_chooser.h"

#include <atomic>
#include <future>

#include "window/main_window.h"

namespace app::transfer {
namespace {

class DialogFileChooser : public FileChooser {
public:
    void choose(MainWindow &window, const FileQuestion &question, Answer answer) override {
        dialogs::ask_for_file(window, question, std::move(answer));
    }
};

// One answer for a waiting worker: the first one counts, and a reply dropped unanswered (its
// closure discarded with the window or the event loop) answers as a cancel.
class Reply {
public:
    std::future<std::optional<std::filesystem::path>> future() { return promise_.get_future(); }
    void give(std::optional<std::filesystem::path> path) {
        // A promise throws on a second value, so later answers are dropped here.
        if (!given_.exchange(true)) promise_.set_value(std::move(path));
    }
    ~Reply() { give(std::nullopt); }

private:
    std::promise<std::optional<std::filesystem::path>> promise_;
    std::atomic<bool> given_{false};
};

}  // namespace

std::shared_ptr<FileChooser> make_dialog_file_chooser() { return std::make_shared<DialogFileChooser>(); }

std::optional<std::filesystem::path> ask_from_worker(const WeakWindow &window,
                                                     const std::shared_ptr<FileChooser> &chooser,
                                                     const FileQuestion &question,
                                                     const std::stop_token &stop) {
    auto reply = std::make_shared<Reply>();
    auto answer = reply->future();
    // Holds the reply weakly: a strong reference would keep it alive through the wait, and its
    // destructor could not answer.
    const std::stop_callback give_up(stop, [weak = std::weak_ptr<Reply>(reply)] {
        if (auto waiting = weak.lock()) waiting->give(std::nullopt);
    });
    const bool posted = post_to_ui(window, [reply, chooser, question](MainWindow &w) {
        chooser->choose(w, question,
                        [reply](std::optional<std::filesystem::path> path) { reply->give(std::move(path)); });
    });
    // Drops the worker's own reference, so that the closures alone own the reply; otherwise a
    // discarded question would leave get() waiting for good.
    reply.reset();
    if (!posted) return std::nullopt;
    return answer.get();
}

}  // namespace app::transfer
