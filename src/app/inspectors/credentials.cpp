#include "app/inspectors/credentials.h"

#include "app/inspectors/credentials_save.h"
#include "app/inspectors/form_save.h"
#include "app/inspectors/inspector_load.h"
#include "app/inspectors/local_key_notice.h"
#include "app/inspectors/password_load.h"

#include <QFile>
#include <QStringDecoder>

#include <memory>
#include <mutex>
#include <variant>

#include "common/log.h"
#include "common/paths.h"
#include "db/storage_label.h"
#include "rdp/drive/mod.h"
#include "security/secrets.h"
#include "window/main_window.h"

namespace app::credentials {
namespace {

auto logger() { return common::log::get("app::credentials"); }

using inspectors::WipedSecret;

QString qs(const std::string &text) { return QString::fromStdString(text); }

void reset_inspector(MainWindow &window) {
    window.set_server_ip({});
    window.set_server_port(QStringLiteral("3389"));
    window.set_server_username({});
    window.set_server_password({});
    window.set_server_password_storage(QString::fromUtf8(security::LABEL_NOT_SAVED));
    window.set_server_resolution(QStringLiteral("Adaptive"));
    window.set_server_resolution_scale(QStringLiteral("100%"));
    window.set_server_enable_clipboard(true);
    window.set_server_enable_audio(true);
    window.set_server_enable_microphone(false);
    window.set_server_enable_drive(false);
    window.set_server_drive_path({});
    window.set_server_drive_label(QString::fromUtf8(rdp::drive::DEFAULT_LABEL));
    window.set_server_drive_read_only(true);
    window.set_server_security_protocol(QStringLiteral("Auto"));
    window.set_server_quality(QStringLiteral("Medium"));
    window.set_save_feedback({});
}

// What the store holds of the connection, read with the store locked.
struct Stored {
    db::RdpDetails details;
    std::optional<db::ServerShare> share;
};

void show_stored(MainWindow &window, const Stored &stored) {
    const db::RdpDetails &d = stored.details;
    window.set_server_ip(qs(d.ip));
    window.set_server_port(qs(d.port));
    window.set_server_username(qs(d.username));
    window.set_server_resolution(qs(d.resolution));
    window.set_server_resolution_scale(qs(d.resolution_scale));
    window.set_server_enable_clipboard(d.enable_clipboard);
    window.set_server_enable_audio(d.enable_audio);
    window.set_server_enable_microphone(d.enable_microphone);
    if (stored.share) {
        window.set_server_enable_drive(stored.share->enabled);
        window.set_server_drive_path(qs(stored.share->local_path));
        window.set_server_drive_label(qs(stored.share->drive_label));
        window.set_server_drive_read_only(stored.share->read_only);
    } else {
        window.set_server_enable_drive(false);
        window.set_server_drive_path({});
        window.set_server_drive_label(QString::fromUtf8(rdp::drive::DEFAULT_LABEL));
        window.set_server_drive_read_only(true);
    }
    window.set_server_security_protocol(qs(d.security_protocol));
    window.set_server_quality(qs(d.quality));
}

// Reads the connection on the load's thread: the store first, shown at once, then the password
// from the secret service, which may answer slowly. The store is locked only around its own
// reads, so a slow secret service holds up no save. A store that cannot be read fails the load:
// the form never shows defaults in place of what is stored.
void read_connection(const db::Store &store, const inspectors::LoadTarget &target) {
    const int32_t id = target.id;
    const auto fail = [&](const db::DbError &error) {
        logger()->error("Failed to load server details for {}: {}", id, error.text());
        target.post_failed(error.cause());
    };
    Stored stored;
    db::DbResult<db::LocalPassword> local = db::DbError::no_row();
    {
        std::lock_guard lock(store->mutex);
        if (target.dropped()) return;
        auto details = store->db.read_server_details(id);
        if (!details) return fail(details.error());
        auto share = store->db.get_server_share(id);
        if (!share) return fail(share.error());
        local = store->db.read_local_password(id);
        if (!local) return fail(local.error());
        stored = {std::move(details).value(), std::move(share).value()};
    }
    target.post_loaded([stored](MainWindow &w) { show_stored(w, stored); });
    const inspectors::FormPassword password = inspectors::read_password(*store, id, *local);
    target.post([password](MainWindow &w) { inspectors::show_password(w, password, true); });
}

void load_server_details(MainWindow &window, const db::Store &store, int id) {
    reset_inspector(window);
    window.set_server_password_state(QString::fromUtf8(inspectors::PASSWORD_READING));
    inspectors::load_off_ui(
        window, id, [store](const inspectors::LoadTarget &target) { read_connection(store, target); });
}

// The saved connection's tree row shows its new security mode; the rest of the tree (and an
// active search's results) stays as it is.
void show_security_badge(MainWindow &window, int id, const QString &security_protocol) {
    std::vector<ServerNode> rows = window.servers_rows();
    for (auto &row : rows)
        if (row.id == id && !row.is_folder) row.security_protocol = security_protocol;
    window.set_servers(std::move(rows));
}

// The form as the window holds it: the arguments of the save and the window's shared folder and
// rendering scale.
SaveForm read_form(const MainWindow &window, int id, db::RdpDetails details) {
    details.resolution_scale = window.get_server_resolution_scale().toStdString();
    SaveForm form{id, std::move(details), {}};
    form.share.enabled = window.get_server_enable_drive();
    form.share.local_path = window.get_server_drive_path().toStdString();
    form.share.drive_label = window.get_server_drive_label().trimmed().toStdString();
    if (form.share.drive_label.empty()) form.share.drive_label = rdp::drive::DEFAULT_LABEL;
    form.share.read_only = window.get_server_drive_read_only();
    return form;
}

void show_outcome(MainWindow &window, const SaveForm &form, const SaveOutcome &outcome) {
    if (!outcome.saved) {
        window.set_connection_error_title(QStringLiteral("Connection failed"));
        window.set_connection_error(QString::fromUtf8(SAVE_FAILED) + QStringLiteral("\n\n") +
                                    qs(outcome.cause));
        return;
    }
    show_security_badge(window, form.id, qs(form.details.security_protocol));
    // The form shows the saved connection's outcome only while that connection is still selected.
    if (window.get_selected_server_id() != form.id) return;
    window.set_save_feedback(QString::fromUtf8(SAVE_FEEDBACK));
    if (!outcome.label.empty()) window.set_server_password_storage(qs(outcome.label));
}

// A save writes only the entry whose stored values the form holds, and the form's password only
// once it is the stored one or one the user typed.
void save_server_details(MainWindow &window, const db::Store &store,
                         const std::shared_ptr<inspectors::PendingSaves> &pending, SaveForm form,
                         const QString &password_text) {
    if (window.get_server_details_id() != form.id) {
        logger()->warn("Not saving connection {}: the form does not hold its stored values", form.id);
        return;
    }
    std::shared_ptr<WipedSecret> password;
    if (window.get_server_password_state().isEmpty())
        password = std::make_shared<WipedSecret>(password_text.toStdString());
    // The outcome is shown before the form leaves "saving": a connect waiting for this save sees
    // its failure.
    auto save = inspectors::FormSave::begin(window, pending, form.id);
    auto finish = [save, form](SaveOutcome outcome) {
        const bool saved = outcome.saved;
        save->finish(saved,
                     [form, outcome = std::move(outcome)](MainWindow &w) { show_outcome(w, form, outcome); });
    };
    store->write([save, finish, form = std::move(form), password](db::SharedStore &shared) {
        StoreStep step = store_connection(shared, form, password.get());
        if (step.outcome) return finish(std::move(*step.outcome));
        save->store_ended(true);
        shared.write_secret([&shared, finish, form, password, revision = std::move(step.revision)] {
            finish(save_to_keyring(shared, form, password->text, revision));
        });
    });
}

bool valid_utf8(const std::string &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return !decoder.hasError();
}

// The folder's own name: the last component, trailing separators ignored.
std::string last_component(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return std::filesystem::path(path).filename().string();
}

struct Choice {
    QString path_text;
    QString label;
    std::optional<QString> refusal;
};

// The drive label proposed for a folder: its own name made into a label.
std::string proposed_label(const std::string &path) {
    const std::string name = last_component(path);
    return rdp::drive::normalize_label_or_default(name.empty() ? rdp::drive::DEFAULT_LABEL : name);
}

QString proposed_label(const QString &path) {
    return path.isEmpty() ? QString() : qs(proposed_label(path.toStdString()));
}

// The folder is checked for the access the form asks for, so that its audit record tells how the
// folder would be shared.
Choice check_folder(const std::filesystem::path &folder, bool read_only) {
    const std::string bytes = folder.native();
    Choice choice;
    choice.path_text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    if (!valid_utf8(bytes)) {
        choice.label = QString::fromUtf8(rdp::drive::DEFAULT_LABEL);
        choice.refusal = QStringLiteral("The folder path is not valid UTF-8: %1").arg(choice.path_text);
        return choice;
    }
    const std::string label = proposed_label(bytes);
    choice.label = qs(label);
    auto checked = rdp::drive::validate_share(folder, label, read_only);
    if (auto *error = std::get_if<rdp::drive::ShareError>(&checked)) choice.refusal = qs(error->text());
    return choice;
}

void show_choice(MainWindow &window, int id, const Choice &choice) {
    if (window.get_selected_server_id() != id) return;
    if (choice.refusal) {
        window.set_connection_error_title(QStringLiteral("Cannot Share Folder"));
        window.set_connection_error(*choice.refusal);
        return;
    }
    // The label follows the folder unless the user gave one of their own: the default, or the
    // name proposed for the folder chosen before, is replaced.
    const QString current = window.get_server_drive_label();
    const QString proposed_before = proposed_label(window.get_server_drive_path());
    if (current.isEmpty() || current == QLatin1String(rdp::drive::DEFAULT_LABEL) ||
        current == proposed_before)
        window.set_server_drive_label(choice.label);
    window.set_server_drive_path(choice.path_text);
    window.set_server_enable_drive(true);
}

// Where the chooser opens: the folder shared now while it still is one, else the home directory.
std::filesystem::path picker_start(const QString &shared) {
    const std::filesystem::path current(QFile::encodeName(shared).toStdString());
    std::error_code error;
    if (!shared.isEmpty() && std::filesystem::is_directory(current, error)) return current;
    return common::paths::home_dir().value_or("/");
}

void browse_folder(MainWindow &window, const std::shared_ptr<FolderPicker> &picker, int id) {
    picker->choose(
        window, QString::fromUtf8(FOLDER_PICKER_TITLE), picker_start(window.get_server_drive_path()),
        [weak = as_weak(window), id](std::optional<std::filesystem::path> folder) {
            MainWindow *alive = weak.upgrade();
            if (!folder || !alive) return;
            const bool read_only = alive->get_server_drive_read_only();
            alive->jobs().start("folder-check", [weak, id, read_only, folder = std::move(*folder)] {
                try {
                    Choice choice = check_folder(folder, read_only);
                    post_to_ui(weak, [id, choice](MainWindow &w) { show_choice(w, id, choice); });
                } catch (const std::exception &e) {
                    logger()->error("Checking the shared folder failed: {}", e.what());
                }
            });
        });
}

}  // namespace

void wire(MainWindow &window, db::Store store) {
    wire(window, std::move(store), make_dialog_folder_picker());
}

void wire(MainWindow &window, db::Store store, std::shared_ptr<FolderPicker> picker) {
    MainWindow *w = &window;
    window.on_load_server_details([w, store](int id) { load_server_details(*w, store, id); });
    auto pending = std::make_shared<inspectors::PendingSaves>();
    window.on_save_server_details(
        [w, store, pending](int id, const QString &ip, const QString &port, const QString &username,
                            const QString &password, const QString &resolution, bool clipboard, bool audio,
                            bool microphone, const QString &security_protocol, const QString &quality) {
            db::RdpDetails details{ip.toStdString(),
                                   port.toStdString(),
                                   username.toStdString(),
                                   resolution.toStdString(),
                                   {},
                                   clipboard,
                                   audio,
                                   microphone,
                                   security_protocol.toStdString(),
                                   quality.toStdString()};
            save_server_details(*w, store, pending, read_form(*w, id, std::move(details)), password);
        });
    window.on_browse_folder([w, picker](int id) { browse_folder(*w, picker, id); });
    inspectors::wire_keyring_unlock(window, store);
    inspectors::wire_local_key_notice(window, store);
}

}  // namespace app::credentials
