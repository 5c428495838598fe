#include "app/tree/tree.h"

#include <QPointer>

#include <algorithm>
#include <mutex>

#include "common/log.h"
#include "security/secrets.h"
#include "window/main_window.h"

namespace app::tree {
namespace {

std::shared_ptr<spdlog::logger> logger() { return common::log::get("app::tree"); }

// What every handler holds: a weak handle to the window and the shared store.
struct Context {
    QPointer<MainWindow> window;
    db::Store store;
};

// A refused edit is told through the connection-error dialog: what did not happen, then why.
void show_refusal(MainWindow *window, const char *title, const std::string &what, const db::DbError &error) {
    if (!window) return;
    window->set_connection_error_title(QString::fromUtf8(title));
    window->set_connection_error(QString::fromStdString(what + "\n\n" + error.cause()));
}

std::string in_quotes(const std::string &name) { return "\u201c" + name + "\u201d"; }

void refresh_logged(MainWindow &window, db::Database &database) {
    if (auto refreshed = refresh_servers_list(window, database); !refreshed)
        logger()->error("Failed to refresh server tree: {}", refreshed.error().text());
}

// The name a user typed, trimmed; nothing when only white space is left.
std::optional<std::string> trimmed_name(const QString &name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed.toStdString();
}

struct Selection {
    int id = -1;
    bool is_folder = false;
};

Selection read_selection(const QPointer<MainWindow> &window) {
    if (!window) return {};
    return {window->get_selected_server_id(), window->get_selected_is_folder()};
}

// A selected folder is opened in the store before a new entry goes into it.
void expand_parent(db::Database &database, int folder_id) {
    if (auto expanded = database.set_folder_expanded(folder_id, true); !expanded)
        logger()->warn("Failed to expand parent folder in db: {}", expanded.error().text());
}

// A selected folder receives the new entry and opens; otherwise the entry goes to the top level.
int32_t opened_selected_folder(db::Database &database, const Selection &selection) {
    if (selection.id == -1 || !selection.is_folder) return -1;
    expand_parent(database, selection.id);
    return selection.id;
}

void raise_load_details(MainWindow &window, int id, const QString &protocol) {
    if (protocol == QLatin1String("SSH"))
        window.invoke_ssh_load_details(id);
    else if (protocol == QLatin1String("VNC"))
        window.invoke_vnc_load_details(id);
    else
        window.invoke_load_server_details(id);
}

void add_folder(const Context &context, const QString &name) {
    auto trimmed = trimmed_name(name);
    if (!trimmed) return;
    const Selection selection = read_selection(context.window);
    std::lock_guard lock(context.store->mutex);
    db::Database &database = context.store->db;
    auto id = database.add_folder(*trimmed, opened_selected_folder(database, selection));
    if (!id) {
        logger()->error("Failed to add folder: {}", id.error().text());
        show_refusal(context.window, "Could not create the folder",
                     "The folder " + in_quotes(*trimmed) + " was not created.", id.error());
        return;
    }
    if (MainWindow *window = context.window) {
        window->set_selected_server_id(*id);
        window->set_selected_server_name(QString::fromStdString(*trimmed));
        window->set_selected_is_folder(true);
        refresh_logged(*window, database);
    }
}

void add_server(const Context &context, const QString &name) {
    auto trimmed = trimmed_name(name);
    if (!trimmed) return;
    const Selection selection = read_selection(context.window);
    int32_t id = -1;
    {
        std::lock_guard lock(context.store->mutex);
        db::Database &database = context.store->db;
        int32_t parent = opened_selected_folder(database, selection);
        if (selection.id != -1 && !selection.is_folder) {
            // Beside the selected connection, in its folder.
            auto found = database.get_parent_id(selection.id);
            if (found) parent = *found;
        }
        auto added = database.add_server(*trimmed, parent);
        if (!added) {
            logger()->error("Failed to add server: {}", added.error().text());
            show_refusal(context.window, "Could not create the connection",
                         "The connection " + in_quotes(*trimmed) + " was not created.", added.error());
            return;
        }
        id = *added;
        if (context.window) refresh_logged(*context.window, database);
    }
    MainWindow *window = context.window;
    if (!window) return;
    window->set_selected_server_id(id);
    window->set_selected_server_name(QString::fromStdString(*trimmed));
    window->set_selected_is_folder(false);
    window->set_selected_protocol(QStringLiteral("RDP"));
    window->set_active_connection_tab(-1);
    window->set_save_feedback(QString());
    window->invoke_load_server_details(id);
}

void edit_item(const Context &context, int id, const QString &name) {
    auto trimmed = trimmed_name(name);
    if (!trimmed) return;
    std::lock_guard lock(context.store->mutex);
    db::Database &database = context.store->db;
    if (auto updated = database.update_name(id, *trimmed); !updated) {
        logger()->error("Failed to update database item name: {}", updated.error().text());
        show_refusal(context.window, "Could not rename",
                     "The new name " + in_quotes(*trimmed) + " was not stored.", updated.error());
        return;
    }
    MainWindow *window = context.window;
    if (!window) return;
    // The selected name follows only a name the store took, as stored.
    if (window->get_selected_server_id() == id)
        window->set_selected_server_name(QString::fromStdString(*trimmed));
    refresh_logged(*window, database);
}

void toggle_folder(const Context &context, int id) {
    std::lock_guard lock(context.store->mutex);
    db::Database &database = context.store->db;
    if (auto toggled = database.toggle_folder_expansion(id); !toggled) {
        logger()->error("Failed to toggle folder expansion: {}", toggled.error().text());
        show_refusal(context.window, "Could not open or close the folder", "The folder stays as it was.",
                     toggled.error());
        return;
    }
    if (context.window) refresh_logged(*context.window, database);
}

void duplicate_item(const Context &context, int id) {
    int32_t copy_id = -1;
    QString copy_name;
    QString protocol;
    {
        std::lock_guard lock(context.store->mutex);
        db::Database &database = context.store->db;
        auto records = database.get_all_nodes();
        if (!records) {
            logger()->error("Failed to read connections for duplicate: {}", records.error().text());
            show_refusal(context.window, "Could not duplicate", "No copy was made.", records.error());
            return;
        }
        auto source = std::find_if(records->begin(), records->end(), [&](const db::NodeRecord &record) {
            return record.id == id && !record.is_folder;
        });
        if (source == records->end()) return;
        const std::string new_name = source->name + " (copy)";
        auto copied = database.duplicate_server(id, new_name);
        if (!copied) {
            logger()->error("Failed to duplicate connection: {}", copied.error().text());
            show_refusal(context.window, "Could not duplicate",
                         "No copy of " + in_quotes(source->name) + " was made.", copied.error());
            return;
        }
        copy_id = *copied;
        copy_name = QString::fromStdString(new_name);
        auto stored = database.get_protocol(copy_id);
        protocol = QString::fromStdString(stored ? *stored : std::string("RDP"));
        if (context.window) refresh_logged(*context.window, database);
    }
    MainWindow *window = context.window;
    if (!window) return;
    window->set_selected_server_id(copy_id);
    window->set_selected_server_name(copy_name);
    window->set_selected_is_folder(false);
    window->set_selected_protocol(protocol);
    window->set_active_connection_tab(-1);
    raise_load_details(*window, copy_id, protocol);
}

// The selection goes with any deleted entry, also one inside a deleted folder, so the inspector
// never keeps showing (or saving to) an id that no longer exists; it is cleared whole, so that the
// inspector shows its empty state, not a nameless folder.
void show_deleted(MainWindow &window, db::SharedStore &store, const std::vector<int32_t> &deleted) {
    const int selected = window.get_selected_server_id();
    if (std::find(deleted.begin(), deleted.end(), selected) != deleted.end()) {
        window.set_selected_server_id(-1);
        window.set_selected_server_name(QString());
        window.set_selected_is_folder(false);
        window.set_selected_protocol(QStringLiteral("RDP"));
    }
    // Read again here rather than on the writer: an edit made meanwhile on this thread stays shown.
    std::lock_guard lock(store.mutex);
    refresh_logged(window, store.db);
}

// The store's delete waits on the writer thread for a busy store, then the passwords go on the
// store's secrets thread.
void delete_item(const Context &context, int id) {
    std::weak_ptr<db::SharedStore> weak_store = context.store;
    context.store->write(
        [window = WeakWindow(context.window.data()), weak_store, id](db::SharedStore &store) {
            db::DbResult<std::vector<int32_t>> deleted = std::vector<int32_t>{};
            {
                std::lock_guard lock(store.mutex);
                deleted = store.db.delete_server_recursive(id);
            }
            if (!deleted) {
                logger()->error("Failed to delete server recursive: {}", deleted.error().text());
                post_to_ui(window, [error = deleted.error()](MainWindow &w) {
                    show_refusal(&w, "Could not delete", "Nothing was deleted.", error);
                });
                return;
            }
            post_to_ui(window, [weak_store, ids = *deleted](MainWindow &w) {
                if (auto shared = weak_store.lock()) show_deleted(w, *shared, ids);
            });
            store.write_secret([ids = std::move(*deleted)] {
                for (int32_t gone : ids) security::delete_password(gone);
            });
        });
}

void move_item(const Context &context, const QString &payload, int target_id) {
    auto dragged = parse_drag_payload(payload);
    if (!dragged) return;
    std::lock_guard lock(context.store->mutex);
    db::Database &database = context.store->db;
    if (database.is_descendant(target_id, *dragged)) {
        logger()->info("Prevented cycle: moving {} into descendant {}", *dragged, target_id);
        return;
    }
    if (auto moved = database.move_item(*dragged, target_id); !moved) {
        logger()->error("Failed to move item: {}", moved.error().text());
        show_refusal(context.window, "Could not move", "The entry was not moved.", moved.error());
        return;
    }
    if (context.window) (void)refresh_servers_list(*context.window, database);
}

void search_changed(const Context &context, const QString &text) {
    MainWindow *window = context.window;
    if (!window) return;
    std::lock_guard lock(context.store->mutex);
    db::Database &database = context.store->db;
    auto records = database.get_all_nodes();
    if (!records) return;
    const QString query = search_query(text);
    if (query.isEmpty()) {
        window->set_servers(build_visible_nodes(*records));
        return;
    }
    // One read of every connection's address and user name; when it fails no bonus is given.
    auto fields = database.get_search_fields();
    window->set_servers(search_rows(*records, fields ? *fields : std::vector<db::SearchFields>{}, query));
}

}  // namespace

void wire(MainWindow &window, db::Store store) {
    const Context context{&window, std::move(store)};
    window.on_add_folder([context](const QString &name) { add_folder(context, name); });
    window.on_add_server([context](const QString &name) { add_server(context, name); });
    window.on_edit_item([context](int id, const QString &name) { edit_item(context, id, name); });
    window.on_duplicate_item([context](int id) { duplicate_item(context, id); });
    window.on_delete_item([context](int id) { delete_item(context, id); });
    window.on_toggle_folder([context](int id) { toggle_folder(context, id); });
    window.on_move_item(
        [context](const QString &payload, int target_id) { move_item(context, payload, target_id); });
    window.on_search_changed([context](const QString &text) { search_changed(context, text); });
}

}  // namespace app::tree
