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
    DialogRelay(QObject *dialog, FolderPicker::Answer answer)
        : QObject(dialog), dialog_(dialog), answer_(std::move(answer)) {}

public slots:
    void accepted() {
        QString local = dialog_->property("selectedFolder").toUrl().toLocalFile();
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
    FolderPicker::Answer answer_;
};

class DialogFolderPicker : public FolderPicker {
public:
    void choose(MainWindow &window, const QString &title, const std::filesystem::path &start,
                Answer answer) override {
        auto log = common::log::get("app::credentials");
        QQuickWindow *host = window.window();
        QQmlEngine *engine = host ? qmlEngine(host) : nullptr;
        if (!engine) {
            log->warn("No window to show the folder chooser on");
            return answer(std::nullopt);
        }
        QQmlComponent component(engine);
        component.setData("import QtQuick.Dialogs\nFolderDialog {}", QUrl());
        QObject *dialog = component.create();
        if (!dialog) {
            log->error("Cannot create the folder chooser: {}", component.errorString().toStdString());
            return answer(std::nullopt);
        }
        dialog->setParent(host);
        dialog->setProperty("title", title);
        dialog->setProperty("currentFolder", QUrl::fromLocalFile(QFile::decodeName(start.c_str())));
        dialog->setProperty("parentWindow", QVariant::fromValue(host));
        auto *relay = new DialogRelay(dialog, std::move(answer));
        QObject::connect(dialog, SIGNAL(accepted()), relay, SLOT(accepted()));
        QObject::connect(dialog, SIGNAL(rejected()), relay, SLOT(rejected()));
        QMetaObject::invokeMethod(dialog, "open");
    }
};

}  // namespace

std::shared_ptr<FolderPicker> make_dialog_folder_picker() { return std::make_shared<DialogFolderPicker>(); }

}  // namespace app

#include "folder_picker.moc"
