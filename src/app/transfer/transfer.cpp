#include "app/transfer/transfer.h"

#include <QByteArray>

#include <mutex>
#include <stop_token>
#include <utility>

#include "app/transfer/own_files.h"
#include "app/transfer/private_file.h"
#include "app/transfer/texts.h"
#include "app/tree/tree.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/utf8.h"
#include "db/importers/importers.h"
#include "db/transfer/envelope.h"
#include "db/transfer/store_transfer.h"
#include "db/transfer/utc_date.h"
#include "rdp/drive/mod.h"
#include "signin/secret_text.h"
#include "window/change_in_flight.h"
#include "window/main_window.h"

namespace app::transfer {
namespace {

using db::transfer::Backup;
using db::transfer::BackupSummary;
using db::transfer::ImportSource;
using db::transfer::TransferError;
using db::transfer::TransferResult;

auto logger() { return common::log::get("app::transfer"); }

// Pages of the Backup dialog (backup_mode).
constexpr int CLOSED = 0;
constexpr int MAIN = 1;
constexpr int CONFIRM_IMPORT = 2;
constexpr int MESSAGE = 3;
constexpr int ENCRYPT = 4;
constexpr int DECRYPT = 5;

// The most of a chosen file that is read: one byte past the backup cap, so that a longer file
// is known to be too long.
constexpr size_t READ_LIMIT = db::transfer::MAX_BACKUP_BYTES + 1;

constexpr std::string_view ENCRYPTED_MARKER = "quintaris-encrypted-backup";
constexpr size_t MARKER_WINDOW = 512;

// A document a confirmation page describes, and the file it was read from.
struct PendingDocument {
    Backup document;
    ImportSource source = ImportSource::PlainBackup;
};

// The imports that wait for the user: the document a confirmation page describes, and the text
// of an encrypted backup that waits for its passphrase. A newer pick replaces its slot's content;
// the confirm and decrypt handlers take it out whatever the outcome.
struct PendingImports {
    std::mutex mutex;
    std::optional<PendingDocument> backup;
    std::optional<std::string> envelope;

    template <class T>
    void put(std::optional<T> &slot, T value) {
        std::lock_guard lock(mutex);
        slot = std::move(value);
    }
    template <class T>
    std::optional<T> take(std::optional<T> &slot) {
        std::lock_guard lock(mutex);
        return std::exchange(slot, std::nullopt);
    }
};

// What every handler and worker holds.
struct Context {
    db::Store store;
    std::shared_ptr<FileChooser> chooser;
    db::transfer::ShareCheck share_check;
    std::shared_ptr<PendingImports> pending;
};

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// A passphrase as UTF-8 bytes that are wiped when they go.
signin::SecretText utf8_secret(const QString &text) {
    QByteArray bytes = text.toUtf8();
    signin::SecretText secret(std::string(bytes.constData(), size_t(bytes.size())));
    bytes.fill('\0');
    return secret;
}

// Posts a result page: the message first, then the page, in one step on the UI thread.
void show(const WeakWindow &window, std::string_view message, int mode) {
    post_to_ui(window, [text = qs(message), mode](MainWindow &w) {
        w.set_backup_message(text);
        w.set_backup_mode(mode);
    });
}

// Runs a worker on one of the window's jobs; it ends once it has posted its result. `work` gets
// the stop token of the window's jobs, for the questions it waits on.
template <class F>
void start_worker(MainWindow &window, const char *what, F work) {
    window.jobs().start("backup-transfer", [what, stop = window.jobs().stop_token(), work = std::move(work)] {
        try {
            work(stop);
        } catch (const std::exception &e) {
            logger()->error("{} failed: {}", what, e.what());
        }
    });
}

// ---- Export -------------------------------------------------------------------------------

struct ExportJob {
    FileQuestion question;
    std::string_view done_text;
    const char *log_prefix;
    const char *refused_prefix;
};

// Builds the file's bytes first (store lock held for that only), so that a tree the format
// cannot hold is refused before the user picks a place; then asks where, and writes, unless the
// place is one of the program's own files (its store, its keys), which no export replaces.
void run_export(const Context &context, const WeakWindow &window, const std::stop_token &stop,
                const ExportJob &job,
                const std::function<TransferResult<std::string>(db::Database &)> &build) {
    TransferResult<std::string> bytes = [&] {
        std::lock_guard lock(context.store->mutex);
        return build(context.store->db);
    }();
    if (!bytes) {
        const TransferError &error = bytes.error();
        if (error.kind() == TransferError::Kind::BeyondBounds) {
            logger()->warn("{}{}", job.log_prefix, error.display_text());
            return show(window, texts::export_beyond_bounds(error), MESSAGE);
        }
        logger()->error("{}{}", job.log_prefix, error.display_text());
        return show(window, texts::EXPORT_FAILED, MESSAGE);
    }
    const auto path = ask_from_worker(window, context.chooser, job.question, stop);
    if (!path) return;
    if (const auto own = own_file(*path, common::paths::data_dir())) {
        logger()->info("{}{} is in the program's data directory {}", job.refused_prefix, path->string(),
                       own->data_dir.string());
        return show(window, texts::export_over_own_file(*path, own->data_dir, own->linked), MESSAGE);
    }
    if (auto written = write_private(*path, *bytes); !written) {
        logger()->error("{}{}", job.log_prefix, written.error().joined());
        return show(window, texts::EXPORT_FAILED, MESSAGE);
    }
    show(window, job.done_text, MESSAGE);
}

void export_plain(const Context &context, MainWindow &window) {
    ExportJob job{{FileQuestion::Kind::Save,
                   QStringLiteral("Export connections"),
                   common::paths::home_dir(),
                   qs(db::transfer::default_file_name()),
                   {{QStringLiteral("Quintaris backup"), {QStringLiteral("json")}}}},
                  texts::EXPORTED,
                  "Backup export failed: ",
                  "Backup export refused: "};
    start_worker(window, "Backup export",
                 [context, weak = as_weak(window), job](const std::stop_token &stop) {
                     run_export(context, weak, stop, job,
                                [](db::Database &db) { return db::transfer::export_backup_file(db); });
                 });
}

void export_encrypted(const Context &context, MainWindow &window, const QString &passphrase) {
    ExportJob job{
        {FileQuestion::Kind::Save,
         QStringLiteral("Export encrypted connections"),
         common::paths::home_dir(),
         qs(db::transfer::default_encrypted_file_name()),
         {{QStringLiteral("Encrypted backup"), {QStringLiteral("json"), QStringLiteral("quinbackup")}}}},
        texts::EXPORTED_ENCRYPTED,
        "Encrypted backup export failed: ",
        "Encrypted backup export refused: "};
    auto secret = std::make_shared<signin::SecretText>(utf8_secret(passphrase));
    start_worker(window, "Encrypted backup export",
                 [context, weak = as_weak(window), job, secret](const std::stop_token &stop) {
                     run_export(context, weak, stop, job, [&](db::Database &db) {
                         return db::transfer::export_encrypted_backup(db, secret->str());
                     });
                 });
}

// ---- Import: choosing and recognising a file ----------------------------------------------

FileQuestion import_question() {
    return {FileQuestion::Kind::Open,
            QStringLiteral("Import connections"),
            common::paths::home_dir(),
            {},
            {{QStringLiteral("All supported connection files"),
              {QStringLiteral("json"), QStringLiteral("quinbackup"), QStringLiteral("rdp"),
               QStringLiteral("remmina"), QStringLiteral("csv")}},
             {QStringLiteral("Quintaris backup"), {QStringLiteral("json"), QStringLiteral("quinbackup")}},
             {QStringLiteral("Remote Desktop Connection"), {QStringLiteral("rdp")}},
             {QStringLiteral("Remmina Connection"), {QStringLiteral("remmina")}},
             {QStringLiteral("Spreadsheet / CSV"), {QStringLiteral("csv")}}}};
}

// The extension in lower case ("" for none, or when it is not UTF-8) and the stem of a file name.
struct FileName {
    std::string extension;
    std::string stem;
};

FileName split_file_name(const std::filesystem::path &path) {
    const std::string extension = path.extension().string();
    const std::string stem = path.stem().string();
    FileName name;
    if (extension.size() > 1 && common::utf8::is_valid(extension))
        name.extension = QString::fromStdString(extension.substr(1)).toLower().toStdString();
    name.stem = common::utf8::is_valid(stem) ? stem : "Imported";
    return name;
}

// Offers a document for confirmation, unless the store shows that it cannot be imported.
void offer(const Context &context, const WeakWindow &window, Backup document, ImportSource source,
           const char *log_prefix) {
    const auto allowed = [&] {
        std::lock_guard lock(context.store->mutex);
        return db::transfer::check_import(context.store->db, document, source);
    }();
    if (!allowed) {
        logger()->warn("{}{}", log_prefix, allowed.error().display_text());
        return show(window, texts::import_error_text(allowed.error()), MESSAGE);
    }
    const std::string question =
        texts::confirmation(document.summary(), source != ImportSource::ConnectionFile);
    context.pending->put(context.pending->backup, PendingDocument{std::move(document), source});
    show(window, question, CONFIRM_IMPORT);
}

// `.rdp`, Remmina and CSV files: read into a document and offered for confirmation.
void pick_connection_file(const Context &context, const WeakWindow &window, const FileName &name,
                          const std::string &bytes) {
    namespace im = db::importers;
    const std::string text = im::decode_text_content(bytes);
    std::optional<im::ImporterError> failure;
    std::string reader;
    std::vector<db::transfer::BackupItem> items;
    auto take = [&](const auto &result) {
        if (result) return true;
        failure = result.error();
        return false;
    };
    if (name.extension == "remmina") {
        reader = "Failed to parse Remmina profile: ";
        if (auto item = im::parse_remmina_file(text, name.stem); take(item))
            items.push_back(std::move(*item));
    } else if (name.extension == "rdp") {
        reader = "Failed to parse .rdp file: ";
        if (auto item = im::parse_rdp_file(text, name.stem); take(item)) items.push_back(std::move(*item));
    } else {
        reader = "Failed to parse CSV: ";
        if (auto rows = im::parse_csv(text); take(rows)) items = std::move(*rows);
    }
    if (failure) {
        const std::string message = reader + im::display_text(*failure);
        logger()->warn("Profile import rejected: {}", message);
        return show(window, message, MESSAGE);
    }
    offer(context, window, im::wrap_imported_items(std::move(items)), ImportSource::ConnectionFile,
          "Profile import rejected: ");
}

// Every other file is a backup: encrypted when its top-level "format" says so.
void pick_backup_file(const Context &context, const WeakWindow &window, std::string bytes) {
    using db::transfer::BackupFileKind;
    if (db::transfer::backup_file_kind(bytes) == BackupFileKind::Encrypted) {
        context.pending->put(context.pending->envelope, std::move(bytes));
        post_to_ui(window, [](MainWindow &w) {
            w.set_backup_passphrase({});
            w.set_backup_mode(DECRYPT);
        });
        return;
    }
    const std::string_view head = std::string_view(bytes).substr(0, MARKER_WINDOW);
    if (!common::utf8::is_valid(bytes) &&
        common::utf8::lossy(head).find(ENCRYPTED_MARKER) != std::string::npos)
        return show(window, texts::CORRUPT_ENCRYPTED, MESSAGE);
    auto backup = Backup::parse(bytes);
    if (!backup) {
        logger()->warn("Backup import rejected: {}", backup.error().display_text());
        return show(window, texts::import_error_text(backup.error()), MESSAGE);
    }
    offer(context, window, std::move(*backup), ImportSource::PlainBackup, "Backup import rejected: ");
}

void import_pick(const Context &context, MainWindow &window) {
    start_worker(window, "Choosing an import file",
                 [context, weak = as_weak(window)](const std::stop_token &stop) {
                     const auto path = ask_from_worker(weak, context.chooser, import_question(), stop);
                     if (!path) return;
                     auto bytes = read_capped(*path, READ_LIMIT);
                     if (!bytes || bytes->size() > db::transfer::MAX_BACKUP_BYTES)
                         return show(weak, texts::UNREADABLE, MESSAGE);
                     const FileName name = split_file_name(*path);
                     if (name.extension == "remmina" || name.extension == "rdp" || name.extension == "csv")
                         pick_connection_file(context, weak, name, *bytes);
                     else
                         pick_backup_file(context, weak, std::move(*bytes));
                 });
}

// ---- Import into the store ----------------------------------------------------------------

// What runs the import against the store: the document or the envelope and passphrase it owns.
using ImportJob = std::function<TransferResult<BackupSummary>(db::Database &)>;

// Imports on the store's writer thread, since the store may be busy for a while, under the store
// lock, and reads the new tree there; the window is written once the lock is released, so that
// nothing bound to the window waits on the store. The import is one of the window's changes on
// their way to the store: its close waits for it.
void import_and_report(const Context &context, MainWindow &window, bool decrypted, ImportJob import) {
    window.set_backup_importing(true);
    Change change = ChangeInFlight::begin(
        window, decrypted ? "the import of an encrypted backup" : "the import of a backup");
    context.store->write([weak = as_weak(window), decrypted, change, import = std::move(import),
                          query = window.get_search_query()](db::SharedStore &store) {
        db::DbResult<std::vector<ServerNode>> rows = std::vector<ServerNode>{};
        TransferResult<BackupSummary> summary = [&] {
            std::lock_guard lock(store.mutex);
            auto imported = import(store.db);
            if (imported) rows = tree::listed_rows(store.db, query);
            return imported;
        }();
        if (!summary)
            logger()->error("{}{}", decrypted ? "Encrypted backup import failed: " : "Backup import failed: ",
                            summary.error().display_text());
        else if (!rows)
            logger()->error("Failed to refresh server tree: {}", rows.error().text());
        const bool imported = summary.ok();
        post_to_ui(weak, [decrypted, summary = std::move(summary), rows = std::move(rows)](MainWindow &w) {
            if (summary && rows) w.set_servers(*rows);
            w.set_backup_message(qs(summary ? texts::imported(*summary, decrypted)
                                            : texts::import_error_text(summary.error())));
            w.set_backup_mode(MESSAGE);
            w.set_backup_importing(false);
        });
        change->end(imported);
    });
}

void import_confirm(const Context &context, MainWindow &window) {
    auto pending = context.pending->take(context.pending->backup);
    if (!pending) return window.set_backup_mode(CLOSED);
    import_and_report(context, window, false,
                      [pending = std::make_shared<PendingDocument>(std::move(*pending)),
                       share_check = context.share_check](db::Database &db) {
                          return db::transfer::import_backup(db, pending->document, share_check,
                                                             pending->source);
                      });
}

void import_decrypt(const Context &context, MainWindow &window, const QString &passphrase) {
    auto envelope = context.pending->take(context.pending->envelope);
    if (!envelope) return window.set_backup_mode(CLOSED);
    import_and_report(context, window, true,
                      [envelope = std::make_shared<std::string>(std::move(*envelope)),
                       secret = std::make_shared<signin::SecretText>(utf8_secret(passphrase)),
                       share_check = context.share_check](db::Database &db) {
                          return db::transfer::import_encrypted_backup(db, *envelope, secret->str(),
                                                                       share_check);
                      });
}

// The pages a typed passphrase outlives: its own two and the main page that "Back" leads to.
bool keeps_passphrase(int mode) { return mode == MAIN || mode == ENCRYPT || mode == DECRYPT; }

}  // namespace

void wire(MainWindow &window, db::Store store) {
    wire(window, std::move(store), make_dialog_file_chooser(),
         [](const std::string &path, const std::string &label, bool read_only) {
             return std::holds_alternative<rdp::drive::ShareSpec>(
                 rdp::drive::validate_share(path, label, read_only));
         });
}

void wire(MainWindow &window, db::Store store, std::shared_ptr<FileChooser> chooser,
          db::transfer::ShareCheck share_check) {
    const Context context{std::move(store), std::move(chooser), std::move(share_check),
                          std::make_shared<PendingImports>()};
    MainWindow *w = &window;
    window.on_backup_export([w, context] { export_plain(context, *w); });
    window.on_backup_export_encrypted(
        [w, context](const QString &passphrase) { export_encrypted(context, *w, passphrase); });
    window.on_backup_import_pick([w, context] { import_pick(context, *w); });
    window.on_backup_import_confirm([w, context] { import_confirm(context, *w); });
    window.on_backup_import_decrypt(
        [w, context](const QString &passphrase) { import_decrypt(context, *w, passphrase); });
    // The passphrase goes once it has been used or the dialog closes: a result page or no page.
    QObject::connect(&window, &MainWindow::backup_mode_changed, &window, [w] {
        if (!keeps_passphrase(w->get_backup_mode())) w->set_backup_passphrase({});
    });
}

}  // namespace app::transfer
