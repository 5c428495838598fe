#include "app/transfer/file_chooser.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include <atomic>
#include <future>

#include "common/log.h"
#include "window/main_window.h"

namespace app::transfer {
namespace {

auto logger() { return common::log::get("app::transfer"); }

// FileDialog.fileMode
constexpr int OPEN_FILE = 0;
constexpr int SAVE_FILE = 2;

// "Quintaris backup (*.json *.quinbackup)", as the dialog's type list reads it.
QStringList name_filters(const std::vector<FileFilter> &filters) {
    QStringList out;
    for (const FileFilter &filter : filters) {
        QStringList patterns;
        for (const QString &extension : filter.extensions) patterns << QStringLiteral("*.") + extension;
        out << filter.label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

// The file of a dialog's answer. Qt's own dialog gives a name typed for saving as a bare path
// without the file scheme.
QString local_path(const QUrl &url) {
    if (url.isLocalFile()) return url.toLocalFile();
    return url.scheme().isEmpty() ? url.path() : QString();
}

// Carries one dialog's outcome to its answer and disposes of the dialog. A dialog that goes away
// unanswered (its window closed) answers as a cancel.
class DialogRelay : public QObject {
    Q_OBJECT
public:
    DialogRelay(QObject *dialog, FileChooser::Answer answer)
        : QObject(dialog), dialog_(dialog), answer_(std::move(answer)) {}
    ~DialogRelay() override { finish(std::nullopt); }

public slots:
    void accepted() {
        const QString local = local_path(dialog_->property("selectedFile").toUrl());
        if (local.isEmpty())
            finish(std::nullopt);
        else
            finish(std::filesystem::path(QFile::encodeName(local).toStdString()));
        dialog_->deleteLater();
    }
    void rejected() {
        finish(std::nullopt);
        dialog_->deleteLater();
    }

private:
    void finish(std::optional<std::filesystem::path> file) {
        if (!answer_) return;
        FileChooser::Answer answer = std::move(answer_);
        answer_ = nullptr;
        answer(std::move(file));
    }

    QObject *dialog_;
    FileChooser::Answer answer_;
};

class DialogFileChooser : public FileChooser {
public:
    void choose(MainWindow &window, const FileQuestion &question, Answer answer) override {
        QQuickWindow *host = window.window();
        QQmlEngine *engine = host ? qmlEngine(host) : nullptr;
        if (!engine) {
            logger()->warn("No window to show the file dialog on");
            return answer(std::nullopt);
        }
        QQmlComponent component(engine);
        component.setData("import QtQuick.Dialogs\nFileDialog {}", QUrl());
        QObject *dialog = component.create();
        if (!dialog) {
            logger()->error("Cannot create the file dialog: {}", component.errorString().toStdString());
            return answer(std::nullopt);
        }
        dialog->setParent(host);
        dialog->setProperty("title", question.title);
        dialog->setProperty("parentWindow", QVariant::fromValue(host));
        dialog->setProperty("nameFilters", name_filters(question.filters));
        const QString home = QDir::homePath();
        dialog->setProperty("currentFolder", QUrl::fromLocalFile(home));
        if (question.kind == FileQuestion::Kind::Save) {
            dialog->setProperty("fileMode", SAVE_FILE);
            dialog->setProperty("acceptLabel", QStringLiteral("Save"));
            if (!question.filters.empty() && !question.filters.front().extensions.isEmpty())
                dialog->setProperty("defaultSuffix", question.filters.front().extensions.front());
            dialog->setProperty("selectedFile",
                                QUrl::fromLocalFile(QDir(home).filePath(question.suggested_name)));
        } else {
            dialog->setProperty("fileMode", OPEN_FILE);
        }
        auto *relay = new DialogRelay(dialog, std::move(answer));
        QObject::connect(dialog, SIGNAL(accepted()), relay, SLOT(accepted()));
        QObject::connect(dialog, SIGNAL(rejected()), relay, SLOT(rejected()));
        QMetaObject::invokeMethod(dialog, "open");
    }
};

// One answer for a waiting worker: the first one counts, and a reply dropped unanswered (its
// closure discarded with the window or the event loop) answers as a cancel.
class Reply {
public:
    std::future<std::optional<std::filesystem::path>> future() { return promise_.get_future(); }
    void give(std::optional<std::filesystem::path> path) {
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
                                                     const FileQuestion &question) {
    auto reply = std::make_shared<Reply>();
    auto answer = reply->future();
    const bool posted = post_to_ui(window, [reply, chooser, question](MainWindow &w) {
        chooser->choose(w, question,
                        [reply](std::optional<std::filesystem::path> path) { reply->give(std::move(path)); });
    });
    reply.reset();
    if (!posted) return std::nullopt;
    return answer.get();
}

}  // namespace app::transfer

#include "file_chooser.moc"
