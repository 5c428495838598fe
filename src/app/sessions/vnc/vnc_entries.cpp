#include "app/sessions/vnc/vnc_entries.h"

#include "app/sessions/vnc/vnc_port.h"
#include "app/tree/tree.h"
#include "common/log.h"
#include "security/secrets.h"
#include "vnc/policy.h"
#include "window/main_window.h"

namespace app::vnc_session {
namespace {

auto log() { return common::log::get("app::vnc_session"); }

QString qs(const std::string &text) { return QString::fromStdString(text); }

// A plain-text copy of a password, overwritten with zeros when it is released.
struct PlainPassword {
    std::string text;
    ~PlainPassword() { security::wipe(text); }
};

// The password shown in the form: the secret service's, else the local copy, else none.
PlainPassword stored_password(db::Database &database, int id) {
    PlainPassword password;
    if (auto secret = security::get_password(id); secret && *secret) {
        password.text = std::move(**secret);
        return password;
    }
    if (auto local = database.get_server_password(id)) password.text = std::move(*local);
    return password;
}

void refresh_tree(MainWindow &window, db::Database &database) {
    if (auto refreshed = tree::refresh_servers_list(window, database); !refreshed)
        log()->error("Failed to refresh server tree: {}", refreshed.error().text());
}

// With the store locked.
void fill_inspector(MainWindow &window, db::Database &database, int id) {
    const auto policy = vnc::policy::EffectiveVncPolicy::load_default();
    window.set_vnc_unencrypted_locked(policy.forbid_unencrypted);
    window.set_vnc_view_only_locked(policy.force_view_only);
    window.set_vnc_clipboard_locked(policy.forbid_clipboard);
    const auto protocol = database.get_protocol(id);
    const QString shown_protocol = protocol ? qs(*protocol) : QStringLiteral("RDP");
    window.set_selected_protocol(shown_protocol);
    if (shown_protocol != QStringLiteral("VNC")) return;
    const auto details = database.get_vnc_details(id);
    if (!details) {
        log()->error("Failed to load VNC details for {}: {}", id, details.error().text());
        return;
    }
    window.set_server_ip(qs(details->ip));
    window.set_server_port(QString::number(details->port));
    window.set_server_username(qs(details->username));
    window.set_vnc_security_mode(policy.forbid_unencrypted ? QStringLiteral("TLS")
                                                           : qs(details->security_mode));
    window.set_vnc_view_only(details->view_only || policy.force_view_only);
    window.set_vnc_shared_session(details->shared_session);
    window.set_vnc_color_depth(qs(details->color_depth));
    window.set_vnc_enable_clipboard(details->enable_clipboard && !policy.forbid_clipboard);
    const PlainPassword password = stored_password(database, id);
    window.set_server_password(qs(password.text));
    window.set_server_password_storage(QString());
    window.set_save_feedback(QString());
}

// The parent of a new entry: the selected folder (expanded), the selected connection's folder,
// or the top level.
int32_t parent_for_new_entry(MainWindow &window, db::Database &database) {
    const int selected = window.get_selected_server_id();
    if (selected == -1) return -1;
    if (window.get_selected_is_folder()) {
        if (auto expanded = database.set_folder_expanded(selected, true); !expanded)
            log()->warn("Failed to expand parent folder in db: {}", expanded.error().text());
        return selected;
    }
    const auto parent = database.get_parent_id(selected);
    return parent ? *parent : -1;
}

}  // namespace

void add_server(MainWindow &window, const db::Store &store, const QString &name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return;
    std::lock_guard lock(store->mutex);
    db::Database &database = store->db;
    const int32_t parent = parent_for_new_entry(window, database);
    const auto id = database.add_server_with_protocol(trimmed.toStdString(), parent, "VNC");
    if (!id) {
        log()->error("Failed to add VNC server: {}", id.error().text());
        return;
    }
    window.set_selected_server_id(*id);
    window.set_selected_server_name(trimmed);
    window.set_selected_is_folder(false);
    window.set_selected_protocol(QStringLiteral("VNC"));
    window.set_active_connection_tab(-1);
    fill_inspector(window, database, *id);
    refresh_tree(window, database);
}

void load_details(MainWindow &window, const db::Store &store, int id) {
    std::lock_guard lock(store->mutex);
    fill_inspector(window, store->db, id);
}

void save_details(MainWindow &window, const db::Store &store, const SaveRequest &request) {
    const auto port = parse_vnc_port(request.port);
    if (!port) {
        window.set_save_feedback(QString::fromUtf8(PORT_RULE_TEXT));
        return;
    }
    std::lock_guard lock(store->mutex);
    db::Database &database = store->db;
    db::VncDetails details;
    details.ip = request.host.trimmed().toStdString();
    details.port = *port;
    details.username = request.username.trimmed().toStdString();
    details.security_mode = request.security_mode.trimmed().toStdString();
    details.color_depth = request.color_depth.trimmed().toStdString();
    details.view_only = request.view_only;
    details.shared_session = request.shared;
    details.enable_clipboard = request.clipboard;
    bool saved = true;
    if (auto updated = database.update_vnc_details(request.id, details); !updated) {
        log()->error("Failed to save VNC details for server {}: {}", request.id, updated.error().text());
        saved = false;
    }
    PlainPassword password{request.password.trimmed().toStdString()};
    if (!password.text.empty()) {
        const auto local = database.update_server_password(request.id, password.text);
        const auto keyring = security::save_password(request.id, password.text);
        if (!local) {
            log()->error("Failed to store local encrypted password for server {}: {}", request.id,
                         local.error().text());
            saved = false;
        }
        if (!keyring)
            log()->warn("Failed to store password in OS keyring for server {}: {}", request.id,
                        keyring.error().joined());
    } else {
        (void)database.update_server_password(request.id, "");
        security::delete_password(request.id);
    }
    if (!saved) {
        window.set_save_feedback(QString::fromUtf8(SAVE_FAILED_TEXT));
        return;
    }
    window.set_save_feedback(QString::fromUtf8(SAVED_TEXT));
    refresh_tree(window, database);
}

namespace {

bool vnc_entry_selected(const MainWindow &window) {
    return window.get_selected_server_id() != -1 && !window.get_selected_is_folder() &&
           window.get_selected_protocol() == QStringLiteral("VNC");
}

}  // namespace

InspectorViewOnly::InspectorViewOnly(const MainWindow &window)
    : inspector_shown_(window.get_active_connection_tab() == -1) {}

void InspectorViewOnly::on_active_tab_changed(MainWindow &window) {
    const bool shown = window.get_active_connection_tab() == -1;
    if (shown == inspector_shown_) return;
    inspector_shown_ = shown;
    if (!shown) {
        id_ = vnc_entry_selected(window) ? window.get_selected_server_id() : -1;
        view_only_ = window.get_vnc_view_only();
        return;
    }
    if (id_ == -1 || !vnc_entry_selected(window) || window.get_selected_server_id() != id_) return;
    const bool forced = vnc::policy::EffectiveVncPolicy::load_default().force_view_only;
    window.set_vnc_view_only_locked(forced);
    window.set_vnc_view_only(view_only_ || forced);
}

}  // namespace app::vnc_session
