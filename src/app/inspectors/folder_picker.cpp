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
    void accepted(const QUrl &folder) {
        const QString local = folder.toLocalFile();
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
        chooser_->deleteLater();
        answer(std::move(folder));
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

}  // namespace

std::shared_ptr<FolderPicker> make_dialog_folder_picker() { return std::make_shared<DialogFolderPicker>(); }

}  // namespace app

#include "folder_picker.moc"
