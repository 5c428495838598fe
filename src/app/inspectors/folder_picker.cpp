#include "app/inspectors/folder_picker.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include "common/log.h"
#include "window/main_window.h"

namespace app {
namespace {

// Carries one dialog's outcome to its answer and disposes of the dialog.
class DialogRelay : public QObject {
    Q_OBJECT
public:
    DialogRelay(QObject *dialog, const char *result_property, FolderPicker::Answer answer)
        : QObject(dialog), dialog_(dialog), result_property_(result_property), answer_(std::move(answer)) {}

public slots:
    void accepted() {
        QString local = dialog_->property(result_property_).toUrl().toLocalFile();
        if (local.isEmpty())
            finish(std::nullopt);
        else
            finish(std::filesystem::path(QFile::encodeName(local).toStdString()));
    }
    void rejected() { finish(std::nullopt); }

private:
    void finish(std::optional<std::filesystem::path> folder) {
        if (!answer_) return;
        FolderPicker::Answer answer = std::move(answer_);
        answer_ = nullptr;
        dialog_->deleteLater();
        answer(std::move(folder));
    }

    QObject *dialog_;
    const char *result_property_;
    FolderPicker::Answer answer_;
};

// Opens one dialog of the given QML type; its `result_property` (a URL) is the answer.
void open_dialog(MainWindow &window, const char *type, const char *result_property, const QString &title,
                 const std::optional<std::filesystem::path> &start_folder, FolderPicker::Answer answer) {
    auto log = common::log::get("app::dialogs");
    QQuickWindow *host = window.window();
    QQmlEngine *engine = host ? qmlEngine(host) : nullptr;
    if (!engine) {
        log->warn("No window to show the {} on", type);
        return answer(std::nullopt);
    }
    QQmlComponent component(engine);
    component.setData(QByteArray("import QtQuick.Dialogs\n") + type + " {}", QUrl());
    QObject *dialog = component.create();
    if (!dialog) {
        log->error("Cannot create the {}: {}", type, component.errorString().toStdString());
        return answer(std::nullopt);
    }
    dialog->setParent(host);
    dialog->setProperty("title", title);
    dialog->setProperty("parentWindow", QVariant::fromValue(host));
    if (start_folder)
        dialog->setProperty(
            "currentFolder",
            QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(start_folder->string()))));
    auto *relay = new DialogRelay(dialog, result_property, std::move(answer));
    QObject::connect(dialog, SIGNAL(accepted()), relay, SLOT(accepted()));
    QObject::connect(dialog, SIGNAL(rejected()), relay, SLOT(rejected()));
    QMetaObject::invokeMethod(dialog, "open");
}

class DialogFolderPicker : public FolderPicker {
public:
    void choose(MainWindow &window, const QString &title, const std::filesystem::path &start,
                Answer answer) override {
        open_dialog(window, "FolderDialog", "selectedFolder", title, start, std::move(answer));
    }
};

class DialogFilePicker : public FilePicker {
public:
    void choose(MainWindow &window, const QString &title,
                const std::optional<std::filesystem::path> &start_folder, Answer answer) override {
        open_dialog(window, "FileDialog", "selectedFile", title, start_folder, std::move(answer));
    }
};

}  // namespace

std::shared_ptr<FolderPicker> make_dialog_folder_picker() { return std::make_shared<DialogFolderPicker>(); }

std::shared_ptr<FilePicker> make_dialog_file_picker() { return std::make_shared<DialogFilePicker>(); }

}  // namespace app

#include "folder_picker.moc"
