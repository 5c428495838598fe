#include <QFile>

#include <cstdlib>
#include <mutex>

#include "app/sessions/ssh/controller.h"
#include "app/tree/tree.h"
#include "common/log.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "ssh/policy.h"
#include "window/main_window.h"

namespace app::ssh_session {
namespace {

auto logger() { return common::log::get("app::ssh_session"); }

QString qs(const std::string &text) { return QString::fromStdString(text); }

std::string text_of(const QString &text) { return text.toStdString(); }

bool has_text(const std::string &text) { return !common::unicode::trim(text).empty(); }

// HOME/.ssh when it is a directory.
std::optional<std::filesystem::path> key_folder() {
    const char *home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    std::filesystem::path folder = std::filesystem::path(home) / ".ssh";
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
    return folder;
}

}  // namespace

ssh::command::SshTarget parse_form(const Form &form) {
    return ssh::command::parse_target(text_of(form.host), text_of(form.port), text_of(form.username),
                                      text_of(form.identity_file), text_of(form.jump_host),
                                      text_of(form.keepalive), form.forward_agent);
}

void Controller::add_server(MainWindow &window, const QString &name) {
    const std::string trimmed(common::unicode::trim(text_of(name)));
    if (trimmed.empty() || !store_) return;
    std::lock_guard lock(store_->mutex);
    db::Database &database = store_->db;
    const int selected = window.get_selected_server_id();
    int parent = -1;
    if (selected != -1 && window.get_selected_is_folder()) {
        parent = selected;
        if (auto expanded = database.set_folder_expanded(selected, true); !expanded)
            logger()->warn("Failed to expand parent folder in db: {}", expanded.error().text());
    } else if (selected != -1) {
        auto found = database.get_parent_id(selected);
        parent = found ? *found : -1;
    }
    auto added = database.add_server_with_protocol(trimmed, parent, "SSH");
    if (!added) {
        logger()->error("Failed to add SSH server: {}", added.error().text());
        return;
    }
    window.set_selected_server_id(*added);
    window.set_selected_server_name(qs(trimmed));
    window.set_selected_is_folder(false);
    window.set_selected_protocol(QStringLiteral("SSH"));
    window.set_active_connection_tab(-1);
    fill_inspector(window, database, *added);
    if (auto refreshed = tree::refresh_servers_list(window, database); !refreshed)
        logger()->error("Failed to refresh server tree: {}", refreshed.error().text());
}

void Controller::load_details(MainWindow &window, int id) {
    if (!store_) return;
    std::lock_guard lock(store_->mutex);
    fill_inspector(window, store_->db, id);
}

void Controller::fill_inspector(MainWindow &window, db::Database &database, int id) {
    const bool locked = ssh::policy::EffectivePolicy::load_default().forbid_agent_forwarding;
    window.set_ssh_agent_forwarding_locked(locked);
    auto protocol = database.get_protocol(id);
    const std::string kind = protocol ? *protocol : "RDP";
    window.set_selected_protocol(qs(kind));
    if (kind != "SSH") return;
    auto details = database.get_ssh_details(id);
    if (!details) {
        logger()->error("Failed to load SSH details for {}: {}", id, details.error().text());
        return;
    }
    window.set_server_ip(qs(details->ip));
    window.set_server_port(QString::number(details->port));
    window.set_server_username(qs(details->username));
    window.set_server_password({});
    window.set_server_password_storage({});
    window.set_save_feedback({});
    window.set_ssh_use_custom_key(has_text(details->identity_file));
    window.set_ssh_use_jump_host(has_text(details->jump_host));
    window.set_ssh_identity_file(qs(details->identity_file));
    window.set_ssh_jump_host(qs(details->jump_host));
    window.set_ssh_keepalive(QString::number(details->keepalive_secs));
    window.set_ssh_forward_agent(details->forward_agent && !locked);
}

namespace {

db::SshDetails details_of(const ssh::command::SshTarget &target) {
    db::SshDetails details;
    details.ip = target.host;
    details.port = target.port;
    details.username = target.user.value_or("");
    details.identity_file = target.identity_file ? common::utf8::lossy(target.identity_file->string()) : "";
    details.jump_host = target.jump_host.value_or("");
    details.keepalive_secs = target.keepalive_secs.value_or(0);
    // Stored as asked; the policy is applied when connecting.
    details.forward_agent = target.forward_agent;
    return details;
}

}  // namespace

void Controller::store_form(int id, const ssh::command::SshTarget &target, const char *failure_log,
                            std::function<void(std::optional<db::DbError>)> outcome) {
    if (!store_) return;
    // On the store's writer thread: a busy store never holds up the UI.
    store_->write([id, details = details_of(target), failure_log, outcome](db::SharedStore &store) {
        std::lock_guard lock(store.mutex);
        auto saved = store.db.update_ssh_details(id, details);
        if (!saved) logger()->error(fmt::runtime(failure_log), saved.error().text());
        if (outcome) outcome(saved ? std::nullopt : std::optional<db::DbError>(saved.error()));
    });
}

void Controller::save_details(MainWindow &window, const Form &form) {
    store_form(form.id, parse_form(form), "Failed to save SSH details: {}",
               [weak = as_weak(window)](std::optional<db::DbError> failure) {
                   post_to_ui(weak, [failure](MainWindow &w) {
                       if (!failure) {
                           w.set_save_feedback(QString::fromUtf8("Saved \u2713"));
                           return;
                       }
                       w.set_connection_error_title(QStringLiteral("Could not save"));
                       w.set_connection_error(
                           QStringLiteral("Could not save the connection settings. Please try again.\n\n") +
                           qs(failure->cause()));
                   });
               });
}

void Controller::browse_identity_file(MainWindow &window) {
    picker_->choose(
        window, QStringLiteral("Select SSH identity (private key) file"), key_folder(),
        [weak = as_weak(window)](std::optional<std::filesystem::path> chosen) {
            MainWindow *alive = weak.upgrade();
            if (!alive || !chosen) return;
            alive->set_ssh_identity_file(QString::fromStdString(common::utf8::lossy(chosen->string())));
        });
}

}  // namespace app::ssh_session
