#include "app/dialogs/file_dialog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QUrl>

#include <system_error>
#include <utility>

#include "app/dialogs/save_question.h"
#include "common/log.h"
#include "window/main_window.h"

namespace app::dialogs {
namespace {

namespace fs = std::filesystem;

auto logger() { return common::log::get("app::dialogs"); }

// FileDialog.fileMode
constexpr int OPEN_FILE = 0;
constexpr int SAVE_FILE = 2;
// Popup.closePolicy: only Escape closes the dialog, never a click beside it.
constexpr int CLOSE_ON_ESCAPE = 0x10;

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

QString default_suffix(const FileQuestion &question) {
    if (question.filters.empty() || question.filters.front().extensions.isEmpty()) return {};
    return question.filters.front().extensions.front();
}

fs::path to_path(const QString &local) { return fs::path(QFile::encodeName(local).toStdString()); }
QString from_path(const fs::path &path) { return QFile::decodeName(path.c_str()); }
QUrl folder_url(const fs::path &folder) { return QUrl::fromLocalFile(from_path(folder)); }

// The file of a dialog's answer. Qt's own dialog gives a name typed for saving as a bare path
// without the file scheme.
QString local_path(const QUrl &url) {
    if (url.isLocalFile()) return url.toLocalFile();
    return url.scheme().isEmpty() ? url.path() : QString();
}

// Carries one file dialog's outcome to its answer and disposes of the dialog. A dialog that goes
// away unanswered (its window closed) answers as a cancel.
//
// Qt 6.4's own dialog (the one without a platform theme) needs three things done from here:
// its popup is made modal, as the dialog's modality asks but the popup does not follow; for a
// save, the name field takes the keyboard (else Return picks the listing's first file) and Return
// there saves; and the answer is read from the folder and the name field, which show the user's
// choice also where the dialog's selected file does not follow it.
class DialogRelay : public QObject {
    Q_OBJECT
public:
    DialogRelay(MainWindow &window, QObject *dialog, FileQuestion question, FileAnswer answer)
        : QObject(dialog),
          window_(&window),
          dialog_(dialog),
          question_(std::move(question)),
          answer_(std::move(answer)) {}
    ~DialogRelay() override {
        if (answer_) answer_(std::nullopt);
    }

    // Called once the dialog is open, with its popup when it is Qt's own.
    void take_over(QObject *popup) {
        popup_ = popup;
        if (!popup_) return;
        // The dialog leaves its popup behind when it goes.
        connect(dialog_, &QObject::destroyed, popup_, &QObject::deleteLater);
        popup_->setProperty("modal", true);
        popup_->setProperty("closePolicy", CLOSE_ON_ESCAPE);
        if (question_.kind != FileQuestion::Kind::Save) return;
        name_field_ = popup_->findChild<QQuickItem *>(QStringLiteral("fileNameTextField"));
        if (!name_field_) return;
        // The dialog's own handling of a finished edit keeps only the last part of a typed path
        // and joins it to the folder shown: the field keeps what the user typed instead, which
        // the answer reads.
        for (QObject *child : popup_->children())
            if (child->inherits("QQuickFileDialogImplAttached"))
                QObject::disconnect(name_field_, SIGNAL(editingFinished()), child, nullptr);
        name_field_->forceActiveFocus();
        // Once the listing has loaded, the dialog puts the focus on the entry of the name shown
        // when that file exists; until the user moves the focus, it goes back to the name field,
        // with the selection and the cursor as they were.
        name_field_->setProperty("persistentSelection", true);
        watched_window_ = name_field_->window();
        if (watched_window_) {
            watched_window_->installEventFilter(this);
            connect(watched_window_, &QQuickWindow::activeFocusItemChanged, this,
                    &DialogRelay::keep_name_focused);
        }
        // The name without its extension is selected, ready to be typed over.
        const QString name = name_field_->property("text").toString();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        QMetaObject::invokeMethod(name_field_, "select", Q_ARG(int, 0),
                                  Q_ARG(int, int(dot > 0 ? dot : name.size())));
        // After the field's own handling of Return, which hands its text to the dialog.
        connect(name_field_, SIGNAL(accepted()), this, SLOT(name_entered()), Qt::QueuedConnection);
    }

public slots:
    void accepted() {
        stop_watching();
        dialog_->deleteLater();
        if (!answer_) return;
        FileAnswer answer = std::exchange(answer_, nullptr);
        if (question_.kind != FileQuestion::Kind::Save) return answer(chosen_file());
        if (!window_) return answer(std::nullopt);
        const auto named = named_in_field();
        if (!named) return ask_for_file(*window_, in_folder(shown_folder()), std::move(answer));
        std::error_code error;
        if (fs::is_directory(named->path, error))
            return ask_for_file(*window_, in_folder(named->path), std::move(answer));
        if (named->is_folder)
            return tell_missing_folder(*window_, in_folder(shown_folder()), named->path, std::move(answer));
        const fs::path folder = named->path.parent_path();
        if (!fs::is_directory(folder, error))
            return tell_missing_folder(*window_, in_folder(shown_folder(), named->path.filename()), folder,
                                       std::move(answer));
        if (fs::exists(fs::symlink_status(named->path, error)))
            return confirm_replace(*window_, question_, named->path, std::move(answer));
        answer(named->path);
    }
    void rejected() {
        stop_watching();
        dialog_->deleteLater();
        if (answer_) std::exchange(answer_, nullptr)(std::nullopt);
    }
    void keep_name_focused() {
        if (user_moved_focus_ || !name_field_ || !watched_window_) return;
        const QQuickItem *focused = watched_window_->activeFocusItem();
        if (focused && focused->objectName().startsWith(QLatin1String("fileDialogDelegate")))
            name_field_->forceActiveFocus();
    }
    void name_entered() {
        if (popup_ && name_field_ && !name_field_->property("text").toString().trimmed().isEmpty())
            QMetaObject::invokeMethod(popup_, "accept");
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::MouseButtonPress) user_moved_focus_ = true;
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab) user_moved_focus_ = true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void stop_watching() {
        if (!watched_window_) return;
        watched_window_->removeEventFilter(this);
        disconnect(watched_window_, nullptr, this, nullptr);
        watched_window_ = nullptr;
    }

    // The same question, opened in another folder (and with another suggested name).
    FileQuestion in_folder(const fs::path &folder, const std::optional<fs::path> &name = {}) const {
        FileQuestion question = question_;
        question.folder = folder;
        if (name) question.suggested_name = from_path(*name);
        return question;
    }

    std::optional<fs::path> chosen_file() const {
        const QString local = local_path(dialog_->property("selectedFile").toUrl());
        if (local.isEmpty()) return std::nullopt;
        return to_path(local);
    }

    fs::path shown_folder() const {
        const QObject *source = popup_ ? popup_.data() : dialog_;
        return to_path(local_path(source->property("currentFolder").toUrl()));
    }

    // What the name field names: a typed absolute path as it is, anything else from the folder
    // shown. A name that ends in a separator or names an existing folder is a folder; a file's
    // name without an extension gets the first filter's.
    struct Named {
        fs::path path;
        bool is_folder = false;
    };
    std::optional<Named> named_in_field() const {
        if (!name_field_) {
            const auto chosen = chosen_file();
            if (!chosen) return std::nullopt;
            return Named{*chosen};
        }
        const QString typed = name_field_->property("text").toString();
        if (typed.trimmed().isEmpty()) return std::nullopt;
        const QDir shown(from_path(shown_folder()));
        const auto resolved = [&](const QString &name) {
            return to_path(QDir::cleanPath(shown.filePath(name)));
        };
        Named named{resolved(typed), typed.endsWith(QLatin1Char('/'))};
        std::error_code error;
        if (named.is_folder || fs::is_directory(named.path, error)) return named;
        const QString suffix = default_suffix(question_);
        if (!suffix.isEmpty() && QFileInfo(typed).suffix().isEmpty())
            named.path = resolved(typed + QLatin1Char('.') + suffix);
        return named;
    }

    QPointer<MainWindow> window_;
    QObject *dialog_;
    QPointer<QObject> popup_;
    QPointer<QQuickItem> name_field_;
    QPointer<QQuickWindow> watched_window_;
    bool user_moved_focus_ = false;
    FileQuestion question_;
    FileAnswer answer_;
};

}  // namespace

void ask_for_file(MainWindow &window, const FileQuestion &question, FileAnswer answer) {
    QQuickWindow *host = window.window();
    QQmlEngine *engine = host ? qmlEngine(host) : nullptr;
    if (!engine) {
        logger()->warn("No window to show the file dialog on");
        return answer(std::nullopt);
    }
    QQmlComponent component(engine);
    // The program asks before a file is replaced, the same way with every dialog Qt shows.
    component.setData("import QtQuick.Dialogs\nFileDialog { options: FileDialog.DontConfirmOverwrite }",
                      QUrl());
    QObject *dialog = component.create();
    if (!dialog) {
        logger()->error("Cannot create the file dialog: {}", component.errorString().toStdString());
        return answer(std::nullopt);
    }
    dialog->setParent(host);
    dialog->setProperty("title", question.title);
    dialog->setProperty("parentWindow", QVariant::fromValue(host));
    if (!question.filters.empty()) dialog->setProperty("nameFilters", name_filters(question.filters));
    if (question.folder) dialog->setProperty("currentFolder", folder_url(*question.folder));
    if (question.kind == FileQuestion::Kind::Save) {
        dialog->setProperty("fileMode", SAVE_FILE);
        dialog->setProperty("acceptLabel", QStringLiteral("Save"));
        dialog->setProperty("defaultSuffix", default_suffix(question));
        const QString folder = local_path(dialog->property("currentFolder").toUrl());
        dialog->setProperty("selectedFile",
                            QUrl::fromLocalFile(QDir(folder).filePath(question.suggested_name)));
    } else {
        dialog->setProperty("fileMode", OPEN_FILE);
    }
    auto *relay = new DialogRelay(window, dialog, question, std::move(answer));
    QObject::connect(dialog, SIGNAL(accepted()), relay, SLOT(accepted()));
    QObject::connect(dialog, SIGNAL(rejected()), relay, SLOT(rejected()));

    // Qt's own dialog is a popup that opening adds to the window.
    QSet<QObject *> before;
    for (QObject *child : host->children()) before.insert(child);
    QMetaObject::invokeMethod(dialog, "open");
    QObject *popup = nullptr;
    for (QObject *child : host->children())
        if (!before.contains(child) && child->inherits("QQuickFileDialogImpl")) popup = child;
    relay->take_over(popup);
}

}  // namespace app::dialogs

#include "file_dialog.moc"
