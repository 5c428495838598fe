#include "app/dialogs/save_question.h"

#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <optional>
#include <utility>

#include "app/dialogs/overlay.h"
#include "window/main_window.h"

namespace app::dialogs {
namespace {

namespace fs = std::filesystem;

QString from_path(const fs::path &path) { return QFile::decodeName(path.c_str()); }

// Carries the answer of a question over a save dialog's choice: its action answers with `chosen`
// when there is one; otherwise, and on Cancel, the save question is put again. The question
// going away unanswered (its window closed) answers as a cancel of the whole save.
class SaveQuestionRelay : public QObject {
    Q_OBJECT
public:
    SaveQuestionRelay(MainWindow &window, QQuickItem *shown, FileQuestion again,
                      std::optional<fs::path> chosen, FileAnswer answer)
        : QObject(shown),
          window_(&window),
          shown_(shown),
          again_(std::move(again)),
          chosen_(std::move(chosen)),
          answer_(std::move(answer)) {}
    ~SaveQuestionRelay() override {
        if (answer_) answer_(std::nullopt);
    }

public slots:
    void answered(bool action) {
        if (!answer_) return;
        FileAnswer answer = std::exchange(answer_, nullptr);
        // Hidden at once, so that it gives the keyboard back before a new dialog takes it.
        shown_->setVisible(false);
        shown_->deleteLater();
        if (action && chosen_) return answer(chosen_);
        if (!window_) return answer(std::nullopt);
        ask_for_file(*window_, again_, std::move(answer));
    }

private:
    QPointer<MainWindow> window_;
    QQuickItem *shown_;
    FileQuestion again_;
    std::optional<fs::path> chosen_;
    FileAnswer answer_;
};

void ask_over_window(MainWindow &window, const QVariantMap &properties, FileQuestion again,
                     std::optional<fs::path> chosen, FileAnswer answer) {
    QQuickWindow *host = window.window();
    QQuickItem *shown =
        host ? show_over_window(*host, QStringLiteral("SaveFileQuestion"), properties) : nullptr;
    if (!shown) return answer(std::nullopt);
    auto *relay =
        new SaveQuestionRelay(window, shown, std::move(again), std::move(chosen), std::move(answer));
    QObject::connect(shown, SIGNAL(answered(bool)), relay, SLOT(answered(bool)));
}

}  // namespace

void confirm_replace(MainWindow &window, const FileQuestion &question, const fs::path &file,
                     FileAnswer answer) {
    FileQuestion again = question;
    again.folder = file.parent_path();
    again.suggested_name = from_path(file.filename());
    ask_over_window(window,
                    {{"kind", QStringLiteral("replace")},
                     {"file_name", from_path(file.filename())},
                     {"folder_path", from_path(file.parent_path())}},
                    std::move(again), file, std::move(answer));
}

void tell_missing_folder(MainWindow &window, const FileQuestion &question, const fs::path &folder,
                         FileAnswer answer) {
    ask_over_window(window, {{"kind", QStringLiteral("missing_folder")}, {"folder_path", from_path(folder)}},
                    question, std::nullopt, std::move(answer));
}

}  // namespace app::dialogs

#include "save_question.moc"
