#include "app/inspectors/folder_picker.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include "common/log.h"
#include "common/paths.h"
#include "window/main_window.h"

namespace app {
namespace {

QUrl folder_url(const std::filesystem::path &folder) {
    return QUrl::fromLocalFile(QFile::decodeName(folder.c_str()));
}

// Carries one chooser's answer to the caller and disposes of the chooser.
class ChooserRelay : public QObject {
    Q_OBJECT
public:
    ChooserRelay(QObject *chooser, FolderPicker::Answer answer)
        : QObject(chooser), chooser_(chooser), answer_(std::move(answer)) {}

public slots:
    void accepted(const QUrl &chosen) {
        const QString local = chosen.toLocalFile();
        if (local.isEmpty())
            finish(std::nullopt);
        else
            finish(std::filesystem::path(QFile::encodeName(local).toStdString()));
    }
    // The desktop's FileDialog says only that it was accepted; the answer is its selected file.
    void file_accepted() { accepted(chooser_->property("selectedFile").toUrl()); }
    void rejected() { finish(std::nullopt); }

private:
    void finish(std::optional<std::filesystem::path> chosen) {
        if (!answer_) return;
        FolderPicker::Answer answer = std::move(answer_);
        answer_ = nullptr;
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
        auto log = common::log::get("app::credentials");
        QQuickWindow *host = window.window();
        QQmlEngine *engine = host ? qmlEngine(host) : nullptr;
        if (!engine) {
            log->warn("No window to show the folder chooser on");
            return answer(std::nullopt);
        }
        QQmlComponent component(engine);
        // Inside the module's own folder, so that its types resolve as they do for the window.
        component.setData("import Quintaris\nFolderChooser {}",
                          QUrl(QStringLiteral("qrc:/Quintaris/chooser.qml")));
        const QVariantMap properties = {
            {"title", title},
            {"folder", folder_url(start)},
            {"home_folder", folder_url(common::paths::home_dir().value_or("/"))},
        };
        // Placed in the window before it completes, so the keyboard focus it takes as it completes
        // is the window's own.
        QObject *chooser = component.beginCreate(engine->rootContext());
        auto *item = qobject_cast<QQuickItem *>(chooser);
        if (!item) {
            log->error("Cannot create the folder chooser: {}", component.errorString().toStdString());
            delete chooser;
            return answer(std::nullopt);
        }
        component.setInitialProperties(item, properties);
        QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
        item->setParent(host);
        item->setParentItem(host->contentItem());
        item->setZ(CHOOSER_Z);
        component.completeCreate();
        auto *relay = new ChooserRelay(item, std::move(answer));
        QObject::connect(item, SIGNAL(accepted(QUrl)), relay, SLOT(accepted(QUrl)));
        QObject::connect(item, SIGNAL(rejected()), relay, SLOT(rejected()));
    }

private:
    // Above the window's own dialogs.
    static constexpr qreal CHOOSER_Z = 100;
};

// The desktop's file chooser (QtQuick.Dialogs FileDialog).
class DialogFilePicker : public FilePicker {
public:
    void choose(MainWindow &window, const QString &title,
                const std::optional<std::filesystem::path> &start_folder, Answer answer) override {
        auto log = common::log::get("app::dialogs");
        QQuickWindow *host = window.window();
        QQmlEngine *engine = host ? qmlEngine(host) : nullptr;
        if (!engine) {
            log->warn("No window to show the file chooser on");
            return answer(std::nullopt);
        }
        QQmlComponent component(engine);
        component.setData("import QtQuick.Dialogs\nFileDialog {}", QUrl());
        QObject *dialog = component.create();
        if (!dialog) {
            log->error("Cannot create the file chooser: {}", component.errorString().toStdString());
            return answer(std::nullopt);
        }
        dialog->setParent(host);
        dialog->setProperty("title", title);
        dialog->setProperty("parentWindow", QVariant::fromValue(host));
        if (start_folder) dialog->setProperty("currentFolder", folder_url(*start_folder));
        auto *relay = new ChooserRelay(dialog, std::move(answer));
        QObject::connect(dialog, SIGNAL(accepted()), relay, SLOT(file_accepted()));
        QObject::connect(dialog, SIGNAL(rejected()), relay, SLOT(rejected()));
        QMetaObject::invokeMethod(dialog, "open");
    }
};

}  // namespace

std::shared_ptr<FolderPicker> make_dialog_folder_picker() { return std::make_shared<DialogFolderPicker>(); }

std::shared_ptr<FilePicker> make_dialog_file_picker() { return std::make_shared<DialogFilePicker>(); }

}  // namespace app

#include "folder_picker.moc"
