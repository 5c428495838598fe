/*
 * Puts a yes-or-no question over the window and turns its signal into one call of the caller's
 * answer. confirm_replace shows the item and hands the answer to a relay object that the item
 * owns. A yes passes the file on, a no moves the same answer into a new ask_for_file, and a relay
 * destroyed unanswered gives std::nullopt.
 */
#include "app/dialogs/replace_confirmation.h"

#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <utility>

#include "app/dialogs/overlay.h"
#include "window/main_window.h"

namespace app::dialogs {
namespace {

namespace fs = std::filesystem;

QString from_path(const fs::path &path) { return QFile::decodeName(path.c_str()); }

// Carries the answer of the confirmation. The confirmation going away unanswered (its window
// closed) answers as a cancel of the whole question.
class ReplaceRelay : public QObject {
    Q_OBJECT
public:
    ReplaceRelay(MainWindow &window, QQuickItem *confirmation, FileQuestion question, fs::path file,
                 FileAnswer answer)
        : QObject(confirmation),
          window_(&window),
          confirmation_(confirmation),
          question_(std::move(question)),
          file_(std::move(file)),
          answer_(std::move(answer)) {}
    ~ReplaceRelay() override {
        if (answer_) answer_(std::nullopt);
    }

public slots:
    void answered(bool replace) {
        if (!answer_) return;
        // Emptying answer_ first keeps a second signal, or the destructor, from answering again.
        FileAnswer answer = std::exchange(answer_, nullptr);
        // Hidden at once, so that it gives the keyboard back before a new dialog takes it.
        confirmation_->setVisible(false);
        // Deferred because this slot runs inside a signal of the item, whose deletion also deletes
        // this relay.
        confirmation_->deleteLater();
        if (replace) return answer(file_);
        if (!window_) return answer(std::nullopt);
        // For /tmp/a.json the dialog comes back in /tmp with a.json suggested.
        question_.folder = file_.parent_path();
        question_.suggested_name = from_path(file_.filename());
        ask_for_file(*window_, question_, std::move(answer));
    }

private:
    QPointer<MainWindow> window_;
    QQuickItem *confirmation_;
    FileQuestion question_;
    fs::path file_;
    FileAnswer answer_;
};

}  // namespace

void confirm_replace(MainWindow &window, const FileQuestion &question, const fs::path &file,
                     FileAnswer answer) {
    QQuickWindow *host = window.window();
    QQuickItem *confirmation = host ? show_over_window(*host, QStringLiteral("ReplaceFileConfirmation"),
                                                       {{"file_name", from_path(file.filename())},
                                                        {"folder_path", from_path(file.parent_path())}})
                                    : nullptr;
    if (!confirmation) return answer(std::nullopt);
    auto *relay = new ReplaceRelay(window, confirmation, question, file, std::move(answer));
    // The item is known here only as a QQuickItem, which has no such signal to point to, so it is
    // looked up by signature at run time.
    QObject::connect(confirmation, SIGNAL(answered(bool)), relay, SLOT(answered(bool)));
}

}  // namespace app::dialogs

#include "replace_confirmation.moc"
