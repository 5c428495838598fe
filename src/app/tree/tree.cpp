#include "app/tree/tree.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

#include "app/transfer/texts.h"
#include "common/display_text.h"
#include "common/log.h"
#include "db/transfer/store_transfer.h"
#include "security/secrets.h"
#include "window/change_in_flight.h"
#include "window/main_window.h"

namespace app::tree {
namespace {

std::shared_ptr<spdlog::logger> logger() { return common::log::get("app::tree"); }

// What every handler holds: a handle to the window that the store's writer thread may carry, the
// shared store, and the number of the latest search asked for.
struct Context {
    WeakWindow window;
    db::Store store;
    std::shared_ptr<std::atomic<uint64_t>> latest_search;
};

// Runs `job` on the store's writer thread with the store locked: every edit of the tree waits
// there for a busy store (or for a save in flight), never on the UI thread. What the job posts
// back is shown in the order the edits were asked for. The job gets the search query the window
// showed when the edit was asked for, for the rows it lists afterwards.
using WriterJob = std::function<void(db::Database &, const WeakWindow &, const QString &query)>;
void on_writer(const Context &context, WriterJob job) {
    const MainWindow *shown = context.window.upgrade();
    context.store->write([window = context.window, query = shown ? shown->get_search_query() : QString(),
                          job = std::move(job)](db::SharedStore &store) {
        std::lock_guard lock(store.mutex);
        job(store.db, window, query);
    });
}

// An edit of the tree: as on_writer, and one of the window's changes on their way to the store,
// named `what`, which the window's close waits for. The edit says whether the store took it (or
// there was nothing to change); a refusal it has shown.
using EditJob = std::function<bool(db::Database &, const WeakWindow &, const QString &query)>;
void edit_on_writer(const Context &context, std::string what, EditJob edit) {
    MainWindow *shown = context.window.upgrade();
    Change change = shown ? ChangeInFlight::begin(*shown, std::move(what)) : nullptr;
    on_writer(context, [change, edit = std::move(edit)](db::Database &database, const WeakWindow &window,
                                                        const QString &query) {
        const bool stored = edit(database, window, query);
        if (change) change->end(stored);
    });
}

// A refused edit is told through the connection-error dialog: what did not happen, then why.
void post_refusal(const WeakWindow &window, const char *title, std::string what, std::string cause) {
    post_to_ui(window, [title, text = QString::fromStdString(what + "\n\n" + cause)](MainWindow &w) {
        w.set_connection_error_title(QString::fromUtf8(title));
        w.set_connection_error(text);
    });
}

void post_refusal(const WeakWindow &window, const char *title, std::string what, const db::DbError &error) {
    post_refusal(window, title, std::move(what), error.cause());
}

// What the tree adds, and a move, stay within what one backup file holds. A refusal is said like
// a failure of the store, with the bound and how far the store would reach; false then.
bool change_within_bounds(db::Database &database, const WeakWindow &window, const char *failure_log,
                          const char *title, const std::string &what,
                          const std::function<db::DbResult<void>()> &change) {
    auto made = db::transfer::change_within_bounds(database, change);
    if (made) return true;
    if (const auto *store = std::get_if<db::DbError>(&made.error())) {
        logger()->error(fmt::runtime(failure_log), store->text());
        post_refusal(window, title, what, *store);
        return false;
    }
    const auto &beyond = std::get<db::transfer::TransferError>(made.error());
    logger()->info("{} {}", what, beyond.display_text());
    post_refusal(window, title, what, transfer::texts::change_beyond_bounds(beyond));
    return false;
}

// A new entry made by `make` within those bounds: its id, or nothing when it was refused.
std::optional<int32_t> add_within_bounds(db::Database &database, const WeakWindow &window,
                                         const char *failure_log, const char *title, const std::string &what,
                                         const std::function<db::DbResult<int32_t>()> &make) {
    int32_t id = -1;
    const bool made =
        change_within_bounds(database, window, failure_log, title, what, [&]() -> db::DbResult<void> {
            auto added = make();
            if (!added) return std::move(added).error();
            id = *added;
            return {};
        });
    if (!made) return std::nullopt;
    return id;
}

std::string in_quotes(const std::string &name) { return "\u201c" + name + "\u201d"; }

// The rows as the store holds them after an edit, for the search shown; nothing (logged) when
// they cannot be read.
std::optional<std::vector<ServerNode>> rows_after_edit(db::Database &database, const QString &query) {
    auto rows = listed_rows(database, query);
    if (!rows) {
        logger()->error("Failed to refresh server tree: {}", rows.error().text());
        return std::nullopt;
    }
    return std::move(rows).value();
}

void show_rows(MainWindow &window, const std::optional<std::vector<ServerNode>> &rows) {
    if (rows) window.set_servers(*rows);
}

// The name a user typed, as names are stored (common/display_text.h); nothing when none is left.
std::optional<std::string> trimmed_name(const QString &name) {
    std::string stored = common::entry_name(name.toStdString());
    if (stored.empty()) return std::nullopt;
    return stored;
}

// The selection as the user made the request, read on the UI thread.
struct Selection {
    int id = -1;
    bool is_folder = false;
};

Selection read_selection(const WeakWindow &handle) {
    MainWindow *window = handle.upgrade();
    if (!window) return {};
    return {window->get_selected_server_id(), window->get_selected_is_folder()};
}

// A selected folder receives the new entry; otherwise the entry goes to the top level.
int32_t selected_folder(const Selection &selection) {
    return selection.id != -1 && selection.is_folder ? selection.id : -1;
}

// Opens the selected folder (if any) for the entry about to go into it. Called inside the
// transaction of change_within_bounds, so that the folder opens only with its new entry; a folder
// that cannot be opened still takes the entry.
void open_selected_folder(db::Database &database, const Selection &selection) {
    if (const int32_t folder = selected_folder(selection); folder != -1)
        if (auto opened = database.set_folder_expanded(folder, true); !opened)
            logger()->warn("Failed to expand parent folder in db: {}", opened.error().text());
}

void raise_load_details(MainWindow &window, int id, const QString &protocol) {
    if (protocol == QLatin1String("SSH"))
        window.invoke_ssh_load_details(id);
    else if (protocol == QLatin1String("VNC"))
        window.invoke_vnc_load_details(id);
    else
        window.invoke_load_server_details(id);
}

// The new entry becomes the selection, shown in its inspector when it is a connection.
void select_new_entry(MainWindow &window, int32_t id, const std::string &name, bool is_folder,
                      const QString &protocol) {
    window.set_selected_server_id(id);
    window.set_selected_server_name(QString::fromStdString(name));
    window.set_selected_is_folder(is_folder);
    if (is_folder) return;
    window.set_selected_protocol(protocol);
    window.set_active_connection_tab(-1);
}

void add_folder(const Context &context, const QString &name) {
    auto trimmed = trimmed_name(name);
    if (!trimmed) return;
    const Selection selection = read_selection(context.window);
    edit_on_writer(
        context, "a new folder",
        [name = *trimmed, selection](db::Database &database, const WeakWindow &window, const QString &query) {
            auto id =
                add_within_bounds(database, window, "Failed to add folder: {}", "Could not create the folder",
                                  "The folder " + in_quotes(name) + " was not created.", [&] {
                                      open_selected_folder(database, selection);
                                      return database.add_folder(name, selected_folder(selection));
                                  });
            if (!id) return false;
            post_to_ui(window, [id = *id, name, rows = rows_after_edit(database, query)](MainWindow &w) {
                select_new_entry(w, id, name, true, {});
                show_rows(w, rows);
            });
            return true;
        });
}

// A new connection of `protocol` ("RDP", "SSH" or "VNC"), shown in its inspector.
void add_server(const Context &context, const QString &name, const QString &protocol) {
    auto trimmed = trimmed_name(name);
    if (!trimmed) return;
    const Selection selection = read_selection(context.window);
    edit_on_writer(context, "a new connection",
                   [name = *trimmed, selection, protocol](db::Database &database, const WeakWindow &window,
                                                          const QString &query) {
                       int32_t parent = selected_folder(selection);
                       if (selection.id != -1 && !selection.is_folder) {
                           // Beside the selected connection, in its folder.
                           auto found = database.get_parent_id(selection.id);
                           if (found) parent = *found;
                       }
                       auto added = add_within_bounds(
                           database, window, "Failed to add server: {}", "Could not create the connection",
                           "The connection " + in_quotes(name) + " was not created.", [&] {
                               open_selected_folder(database, selection);
                               return database.add_server_with_protocol(name, parent, protocol.toStdString());
                           });
                       if (!added) return false;
                       post_to_ui(window, [id = *added, name, protocol,
                                           rows = rows_after_edit(database, query)](MainWindow &w) {
                           show_rows(w, rows);
                           select_new_entry(w, id, name, false, protocol);
                           w.set_save_feedback(QString());
                           raise_load_details(w, id, protocol);
                       });
                       return true;
                   });
}

void edit_item(const Context &context, int id, const QString &name) {
    auto trimmed = trimmed_name(name);
    if (!trimmed) return;
    edit_on_writer(
        context, "the new name of entry " + std::to_string(id),
        [id, name = *trimmed](db::Database &database, const WeakWindow &window, const QString &query) {
            if (auto updated = database.update_name(id, name); !updated) {
                logger()->error("Failed to update database item name: {}", updated.error().text());
                post_refusal(window, "Could not rename",
                             "The new name " + in_quotes(name) + " was not stored.", updated.error());
                return false;
            }
            post_to_ui(window, [id, name, rows = rows_after_edit(database, query)](MainWindow &w) {
                // The selected name follows only a name the store took, as stored.
                if (w.get_selected_server_id() == id)
                    w.set_selected_server_name(QString::fromStdString(name));
                show_rows(w, rows);
            });
            return true;
        });
}

void toggle_folder(const Context &context, int id) {
    edit_on_writer(context, "opening or closing folder " + std::to_string(id),
                   [id](db::Database &database, const WeakWindow &window, const QString &query) {
                       if (auto toggled = database.toggle_folder_expansion(id); !toggled) {
                           logger()->error("Failed to toggle folder expansion: {}", toggled.error().text());
                           post_refusal(window, "Could not open or close the folder",
                                        "The folder stays as it was.", toggled.error());
                           return false;
                       }
                       post_to_ui(window, [rows = rows_after_edit(database, query)](MainWindow &w) {
                           show_rows(w, rows);
                       });
                       return true;
                   });
}

// On the writer thread like every edit; once the store has made the copy, the copy is selected,
// shown in its inspector and offered for renaming.
void duplicate_item(const Context &context, int id) {
    edit_on_writer(
        context, "a copy of entry " + std::to_string(id),
        [id](db::Database &database, const WeakWindow &window, const QString &query) {
            auto records = database.get_all_nodes();
            if (!records) {
                logger()->error("Failed to read connections for duplicate: {}", records.error().text());
                post_refusal(window, "Could not duplicate", "No copy was made.", records.error());
                return false;
            }
            auto source = std::find_if(records->begin(), records->end(), [&](const db::NodeRecord &record) {
                return record.id == id && !record.is_folder;
            });
            if (source == records->end()) return true;
            const std::string new_name = source->name + " (copy)";
            auto copied = add_within_bounds(database, window, "Failed to duplicate connection: {}",
                                            "Could not duplicate",
                                            "No copy of " + in_quotes(source->name) + " was made.",
                                            [&] { return database.duplicate_server(id, new_name); });
            if (!copied) return false;
            auto stored = database.get_protocol(*copied);
            const QString protocol = QString::fromStdString(stored ? *stored : std::string("RDP"));
            post_to_ui(window, [copy = *copied, new_name, protocol,
                                rows = rows_after_edit(database, query)](MainWindow &w) {
                show_rows(w, rows);
                select_new_entry(w, copy, new_name, false, protocol);
                raise_load_details(w, copy, protocol);
                w.set_rename_offer_id(copy);
            });
            return true;
        });
}

// The selection goes with any deleted entry, also one inside a deleted folder, so the inspector
// never keeps showing (or saving to) an id that no longer exists; it is cleared whole, so that the
// inspector shows its empty state, not a nameless folder.
void show_deleted(MainWindow &window, const std::vector<int32_t> &deleted,
                  const std::optional<std::vector<ServerNode>> &rows) {
    const int selected = window.get_selected_server_id();
    if (std::find(deleted.begin(), deleted.end(), selected) != deleted.end()) {
        window.set_selected_server_id(-1);
        window.set_selected_server_name(QString());
        window.set_selected_is_folder(false);
        window.set_selected_protocol(QStringLiteral("RDP"));
    }
    show_rows(window, rows);
}

// The passwords of the deleted entries go on the store's secrets thread, after the store's delete.
void delete_item(const Context &context, int id) {
    std::weak_ptr<db::SharedStore> weak_store = context.store;
    edit_on_writer(context, "deleting entry " + std::to_string(id),
                   [id, weak_store](db::Database &database, const WeakWindow &window, const QString &query) {
                       auto deleted = database.delete_server_recursive(id);
                       if (!deleted) {
                           logger()->error("Failed to delete server recursive: {}", deleted.error().text());
                           post_refusal(window, "Could not delete", "Nothing was deleted.", deleted.error());
                           return false;
                       }
                       post_to_ui(window, [ids = *deleted, rows = rows_after_edit(database, query)](
                                              MainWindow &w) { show_deleted(w, ids, rows); });
                       if (auto store = weak_store.lock())
                           store->write_secret([ids = std::move(*deleted), store_id = store->store_id] {
                               for (int32_t gone : ids) security::delete_password({store_id, gone});
                           });
                       return true;
                   });
}

void move_item(const Context &context, const QString &payload, int target_id) {
    auto dragged = parse_drag_payload(payload);
    if (!dragged) return;
    edit_on_writer(
        context, "moving entry " + std::to_string(*dragged),
        [dragged = *dragged, target_id](db::Database &database, const WeakWindow &window,
                                        const QString &query) {
            if (database.is_descendant(target_id, dragged)) {
                logger()->info("Prevented cycle: moving {} into descendant {}", dragged, target_id);
                return true;
            }
            if (!change_within_bounds(database, window, "Failed to move item: {}", "Could not move",
                                      "The entry was not moved.",
                                      [&] { return database.move_item(dragged, target_id); }))
                return false;
            post_to_ui(window,
                       [rows = rows_after_edit(database, query)](MainWindow &w) { show_rows(w, rows); });
            return true;
        });
}

constexpr auto SEARCH_RETRY_DELAY = std::chrono::milliseconds(1000);

QString search_refusal(const db::DbError &error) {
    QString text = QStringLiteral("The search could not run: ") + QString::fromStdString(error.cause());
    if (error.busy()) text += QStringLiteral(" It runs again as soon as the store answers.");
    return text;
}

// Searches run on the writer too, after the edits asked for before them, for the query the window
// shows; of several asked while the store was busy only the latest is read and shown. One the
// store cannot answer says why, and runs again while the store is held by someone else.
void run_search(const Context &context, uint64_t ticket) {
    // The jobs hold the store weakly: they run on its own writer thread.
    std::weak_ptr<db::SharedStore> weak_store = context.store;
    const auto latest = context.latest_search;
    on_writer(context, [weak_store, latest, ticket](db::Database &database, const WeakWindow &window,
                                                    const QString &query) {
        if (ticket != *latest) return;
        auto rows = listed_rows(database, query);
        if (!rows) {
            // The newer searches wait for the same store: the cause is theirs too.
            post_to_ui(window, [weak_store, latest, ticket, error = rows.error()](MainWindow &w) {
                w.set_search_status(search_refusal(error));
                if (ticket != *latest || !error.busy()) return;
                QTimer::singleShot(SEARCH_RETRY_DELAY, &w, [&w, weak_store, latest, ticket] {
                    auto store = weak_store.lock();
                    if (store && ticket == *latest) run_search({as_weak(w), store, latest}, ticket);
                });
            });
            return;
        }
        post_to_ui(window, [latest, ticket, rows = std::move(rows).value()](MainWindow &w) {
            if (ticket != *latest) return;
            w.set_servers(rows);
            w.set_search_status({});
        });
    });
}

void search_changed(const Context &context, const QString &text) {
    MainWindow *window = context.window.upgrade();
    if (!window) return;
    window->set_search_query(search_query(text));
    run_search(context, ++*context.latest_search);
}

}  // namespace

void wire(MainWindow &window, db::Store store) {
    const Context context{as_weak(window), std::move(store), std::make_shared<std::atomic<uint64_t>>(0)};
    window.on_add_folder([context](const QString &name) { add_folder(context, name); });
    window.on_add_server(
        [context](const QString &name) { add_server(context, name, QStringLiteral("RDP")); });
    window.on_add_ssh_server(
        [context](const QString &name) { add_server(context, name, QStringLiteral("SSH")); });
    window.on_add_vnc_server(
        [context](const QString &name) { add_server(context, name, QStringLiteral("VNC")); });
    window.on_edit_item([context](int id, const QString &name) { edit_item(context, id, name); });
    window.on_duplicate_item([context](int id) { duplicate_item(context, id); });
    window.on_delete_item([context](int id) { delete_item(context, id); });
    window.on_toggle_folder([context](int id) { toggle_folder(context, id); });
    window.on_move_item(
        [context](const QString &payload, int target_id) { move_item(context, payload, target_id); });
    window.on_search_changed([context](const QString &text) { search_changed(context, text); });
}

}  // namespace app::tree
