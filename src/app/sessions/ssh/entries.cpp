#include <QFile>

#include <cstdlib>
#include <mutex>

#include "app/inspectors/inspector_load.h"
#include "app/sessions/ssh/controller.h"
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

namespace {

// An entry as the inspector shows it, read off the UI thread.
struct LoadedEntry {
    bool agent_forwarding_locked = false;
    QString protocol;
    std::optional<db::SshDetails> details;  // an SSH entry whose details could be read
};

LoadedEntry read_entry(db::SharedStore &store, int id) {
    LoadedEntry entry;
    entry.agent_forwarding_locked = ssh::policy::EffectivePolicy::load_default().forbid_agent_forwarding;
    std::lock_guard lock(store.mutex);
    auto protocol = store.db.get_protocol(id);
    entry.protocol = protocol ? qs(*protocol) : QStringLiteral("RDP");
    if (entry.protocol != QStringLiteral("SSH")) return entry;
    auto details = store.db.get_ssh_details(id);
    if (!details) {
        logger()->error("Failed to load SSH details for {}: {}", id, details.error().text());
        return entry;
    }
    entry.details = std::move(details).value();
    return entry;
}

void show_entry(MainWindow &window, const LoadedEntry &entry) {
    const bool locked = entry.agent_forwarding_locked;
    window.set_ssh_agent_forwarding_locked(locked);
    window.set_selected_protocol(entry.protocol);
    if (!entry.details) return;
    const db::SshDetails &details = *entry.details;
    window.set_server_ip(qs(details.ip));
    window.set_server_port(QString::number(details.port));
    window.set_server_username(qs(details.username));
    window.set_server_password({});
    window.set_server_password_storage({});
    window.set_save_feedback({});
    window.set_ssh_use_custom_key(has_text(details.identity_file));
    window.set_ssh_use_jump_host(has_text(details.jump_host));
    window.set_ssh_identity_file(qs(details.identity_file));
    window.set_ssh_jump_host(qs(details.jump_host));
    window.set_ssh_keepalive(QString::number(details.keepalive_secs));
    window.set_ssh_forward_agent(details.forward_agent && !locked);
}

}  // namespace

void Controller::load_details(MainWindow &window, int id) {
    if (!store_) return;
    inspectors::load_off_ui(
        window, id, [store = store_, id] { return read_entry(*store, id); }, show_entry);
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
