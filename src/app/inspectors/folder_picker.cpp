/*
 * Asks the user for a folder or a file and passes the answer to a callback. A file question goes
 * straight to dialogs::ask_for_file. For a folder, a QML chooser is shown over the window and a
 * ChooserRelay listens for its accepted or rejected signal. The first signal becomes a path or
 * std::nullopt, schedules the chooser's deletion and runs the callback.
 */
#include "app/inspectors/folder_picker.h"

#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include "app/dialogs/file_dialog.h"
#include "app/dialogs/overlay.h"
#include "common/paths.h"
#include "window/main_window.h"

namespace app {
namespace {

QUrl folder_url(const std::filesystem::path &folder) {
    // fromLocalFile takes the text as a plain path, so a folder named "a#b" keeps its "#" instead
    // of having it read as the start of a fragment.
    return QUrl::fromLocalFile(QFile::decodeName(folder.c_str()));
}

// Carries the folder chooser's answer to the caller and disposes of the chooser.
class ChooserRelay : public QObject {
    Q_OBJECT
public:
    // The chooser is the relay's parent, so deleting the chooser deletes the relay as well and
    // nobody else has to own it.
    ChooserRelay(QObject *chooser, FolderPicker::Answer answer)
        : QObject(chooser), chooser_(chooser), answer_(std::move(answer)) {}

public slots:
    void accepted(const QUrl &chosen) {
        // toLocalFile gives an empty string for a URL that is not a local file; that counts as a
        // cancel.
        const QString local = chosen.toLocalFile();
        if (local.isEmpty())
            finish(std::nullopt);
        else
            finish(std::filesystem::path(QFile::encodeName(local).toStdString()));
    }
    void rejected() { finish(std::nullopt); }

private:
    void finish(std::optional<std::filesystem::path> chosen) {
        if (!answer_) return;
        // The callback is moved out and the member cleared before the call, so a second signal,
        // even one raised from inside the callback, finds it empty and stops above.
        FolderPicker::Answer answer = std::move(answer_);
        answer_ = nullptr;
        // Deferred, because the chooser is still emitting the signal that led here.
        chooser_->deleteLater();
        answer(std::move(chosen));
    }

    QObject *chooser_;
    FolderPicker::Answer answer_;
};

// The program's own folder chooser (FolderChooser.qml), shown over the whole window: it follows
// the theme, keeps the keys like every modal dialog and takes a typed path.
class DialogFolderPicker : public FolderPicker {
public:
    void choose(MainWindow &window, const QString &title, const std::filesystem::path &start,
                Answer answer) override {
        QQuickWindow *host = window.window();
        QQuickItem *chooser =
            host ? dialogs::show_over_window(
                       *host, QStringLiteral("FolderChooser"),
                       {{"title", title},
                        {"folder", folder_url(start)},
                        {"home_folder", folder_url(common::paths::home_dir().value_or("/"))}})
                 : nullptr;
        if (!chooser) return answer(std::nullopt);
        auto *relay = new ChooserRelay(chooser, std::move(answer));
        // QQuickItem has no such C++ signals to point at, so they are found by name at run time: a
        // changed signature would still compile, but no answer would arrive.
        QObject::connect(chooser, SIGNAL(accepted(QUrl)), relay, SLOT(accepted(QUrl)));
        QObject::connect(chooser, SIGNAL(rejected()), relay, SLOT(rejected()));
    }
};

// The desktop's file chooser (dialogs::ask_for_file).
class DialogFilePicker : public FilePicker {
public:
    void choose(MainWindow &window, const QString &title,
                const std::optional<std::filesystem::path> &start_folder, Answer answer) override {
        dialogs::ask_for_file(window, {dialogs::FileQuestion::Kind::Open, title, start_folder, {}, {}},
                              std::move(answer));
    }
};

}  // namespace

std::shared_ptr<FolderPicker> make_dialog_folder_picker() { return std::make_shared<DialogFolderPicker>(); }

std::shared_ptr<FilePicker> make_dialog_file_picker() { return std::make_shared<DialogFilePicker>(); }

}  // namespace app

#include "folder_picker.moc"
