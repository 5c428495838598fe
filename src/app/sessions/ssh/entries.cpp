/*
 * Moves an entry's SSH settings between the store, the window's form and a parsed SshTarget.
 * Loading blanks the form at once, reads the entry off the UI thread under the store's mutex, then
 * posts back a closure that either fills the form or passes the entry to another protocol's
 * inspector. Saving runs the other way: the form is parsed, turned into a details record and
 * written on the store's writer thread, and the outcome goes back to the window through a
 * FormSave. A save is refused when the window's form belongs to a different entry id.
 */
#include <QFile>

#include <mutex>

#include "app/inspectors/inspector_load.h"
#include "app/sessions/ssh/controller.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "ssh/policy.h"
#include "window/main_window.h"

namespace app::sessions::ssh {
namespace {

auto logger() { return common::log::get("app::sessions::ssh"); }

QString qs(const std::string &text) { return QString::fromStdString(text); }

std::string text_of(const QString &text) { return text.toStdString(); }

// Text of blanks alone counts as empty, so a stored jump host of two spaces leaves its switch off.
bool has_text(const std::string &text) { return !common::unicode::trim(text).empty(); }

// ~/.ssh when it is a directory.
std::optional<std::filesystem::path> key_folder() {
    const auto home = common::paths::home_dir();
    if (!home) return std::nullopt;
    std::filesystem::path folder = *home / ".ssh";
    // With an error_code, is_directory reports a missing or unreadable folder as false instead of
    // throwing.
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
    return folder;
}

}  // namespace

::ssh::command::SshTarget parse_form(const Form &form) {
    return ::ssh::command::parse_target(text_of(form.host), text_of(form.port), text_of(form.username),
                                        text_of(form.identity_file), text_of(form.jump_host),
                                        text_of(form.keepalive), form.forward_agent);
}

namespace {

// The form's SSH values before the entry's have arrived: never another entry's.
void reset_form(MainWindow &window) {
    // Port and keepalive come from a default-constructed record, so the blank form follows the
    // record's defaults without repeating their numbers.
    const db::SshDetails defaults;
    window.set_server_ip({});
    window.set_server_port(QString::number(defaults.port));
    window.set_server_username({});
    window.set_server_password({});
    window.set_server_password_storage({});
    window.set_server_password_state({});
    window.set_save_feedback({});
    window.set_ssh_use_custom_key(false);
    window.set_ssh_use_jump_host(false);
    window.set_ssh_identity_file({});
    window.set_ssh_jump_host({});
    window.set_ssh_keepalive(QString::number(defaults.keepalive_secs));
    window.set_ssh_forward_agent(false);
}

// Runs on the UI thread once the read is done. The password fields are not filled here and stay as
// reset_form left them.
void show_entry(MainWindow &window, bool locked, const db::SshDetails &details) {
    window.set_ssh_agent_forwarding_locked(locked);
    window.set_selected_protocol(QStringLiteral("SSH"));
    window.set_server_ip(qs(details.ip));
    window.set_server_port(QString::number(details.port));
    window.set_server_username(qs(details.username));
    // The record has no flags for the two switches; they are derived from whether the matching
    // text is present.
    window.set_ssh_use_custom_key(has_text(details.identity_file));
    window.set_ssh_use_jump_host(has_text(details.jump_host));
    window.set_ssh_identity_file(qs(details.identity_file));
    window.set_ssh_jump_host(qs(details.jump_host));
    window.set_ssh_keepalive(QString::number(details.keepalive_secs));
    // A locked policy shows the switch off even for an entry stored with forwarding on.
    window.set_ssh_forward_agent(details.forward_agent && !locked);
}

// An entry of another protocol goes to the inspector of that protocol.
void hand_over(MainWindow &window, int id, const QString &protocol) {
    window.set_selected_protocol(protocol);
    if (protocol == QLatin1String("VNC"))
        window.invoke_vnc_load_details(id);
    else
        window.invoke_load_server_details(id);
}

// Reads the entry on the load's thread; a store that cannot be read fails the load.
void read_entry(db::SharedStore &store, const inspectors::LoadTarget &target) {
    const int id = target.id;
    // The policy is loaded before the lock is taken, so other users of the store do not wait for
    // it.
    const bool locked = ::ssh::policy::EffectivePolicy::load_default().forbid_agent_forwarding;
    // The log gets the full error text, while the load's target gets just the cause.
    const auto fail = [&](const db::DbError &error) {
        logger()->error("Failed to load SSH details for {}: {}", id, error.text());
        target.post_failed(error.cause());
    };
    // Held across both queries, so no other holder of this mutex can change the entry between
    // reading its protocol and its details.
    std::lock_guard lock(store.mutex);
    // Checked after the lock because waiting for it can take long; a load dropped meanwhile skips
    // the queries.
    if (target.dropped()) return;
    auto protocol = store.db.get_protocol(id);
    if (!protocol) return fail(protocol.error());
    if (*protocol != "SSH")
        return target.post_moved([locked, id, protocol = qs(*protocol)](MainWindow &w) {
            w.set_ssh_agent_forwarding_locked(locked);
            hand_over(w, id, protocol);
        });
    auto details = store.db.get_ssh_details(id);
    if (!details) return fail(details.error());
    // The closure may run after this function has returned, so it owns the details, moved out of
    // the result, and refers to no local.
    target.post_loaded(
        [locked, details = std::move(details).value()](MainWindow &w) { show_entry(w, locked, details); });
}

}  // namespace

// Without a store the form is left untouched. The reset comes before the load starts, so it cannot
// wipe values the load delivers. The task captures its own copy of store_ and not the controller.
void Controller::load_details(MainWindow &window, int id) {
    if (!store_) return;
    reset_form(window);
    inspectors::load_off_ui(
        window, id, [store = store_](const inspectors::LoadTarget &target) { read_entry(*store, target); });
}

namespace {

// Values the target lacks become plain ones in the record: no user is stored as "", no keepalive
// as 0.
db::SshDetails details_of(const ::ssh::command::SshTarget &target) {
    db::SshDetails details;
    details.ip = target.host;
    details.port = target.port;
    details.username = target.user.value_or("");
    // A path can hold bytes that are not valid UTF-8, so its string goes through utf8::lossy
    // before it is stored.
    details.identity_file = target.identity_file ? common::utf8::lossy(target.identity_file->string()) : "";
    details.jump_host = target.jump_host.value_or("");
    details.keepalive_secs = target.keepalive_secs.value_or(0);
    // Stored as asked; the policy is applied when connecting.
    details.forward_agent = target.forward_agent;
    return details;
}

}  // namespace

// Without a store this returns and outcome is not called, so a caller that depends on it checks
// store_ first. The closure keeps the failure_log pointer until the write runs, so pass a string
// literal. It is a format string with one placeholder, for the error text.
void Controller::store_form(int id, const ::ssh::command::SshTarget &target, const char *failure_log,
                            std::function<void(std::optional<db::DbError>)> outcome) {
    if (!store_) return;
    // On the store's writer thread: a busy store never holds up the UI.
    store_->write([id, details = details_of(target), failure_log, outcome](db::SharedStore &store) {
        std::lock_guard lock(store.mutex);
        auto saved = store.db.update_ssh_details(id, details);
        if (!saved) logger()->error(fmt::runtime(failure_log), saved.error().text());
        // Called on the writer thread with the store's lock still held: keep it short and leave
        // window work to the UI thread. An empty optional means the save succeeded.
        if (outcome) outcome(saved ? std::nullopt : std::optional<db::DbError>(saved.error()));
    });
}

// Guards against writing one entry's form over another: if the window holds entry 7, a save for
// entry 9 is logged and refused.
bool holds_stored_values(const MainWindow &window, int id) {
    if (window.get_server_details_id() == id) return true;
    logger()->warn("Not saving SSH connection {}: the form does not hold its stored values", id);
    return false;
}

void Controller::save_details(MainWindow &window, const Form &form) {
    // Both checks come before FormSave::begin, so a refused save does not open one that nothing
    // would finish.
    if (!store_ || !holds_stored_values(window, form.id)) return;
    auto save = inspectors::FormSave::begin(window, pending_saves_, form.id);
    store_form(form.id, parse_form(form), "Failed to save SSH details: {}",
               [save](std::optional<db::DbError> failure) {
                   // This callback runs off the UI thread, so it touches no window itself; the
                   // setters sit in a closure that takes the window and carries its own copy of
                   // the failure.
                   save->finish(!failure, [failure](MainWindow &w) {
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
    // The choice arrives later, when the window may be gone, hence the weak handle. A cancelled
    // choice leaves the field as it was, and a chosen file changes just the form until it is
    // saved.
    picker_->choose(
        window, QStringLiteral("Select SSH identity (private key) file"), key_folder(),
        [weak = as_weak(window)](std::optional<std::filesystem::path> chosen) {
            MainWindow *alive = weak.upgrade();
            if (!alive || !chosen) return;
            alive->set_ssh_identity_file(QString::fromStdString(common::utf8::lossy(chosen->string())));
        });
}

}  // namespace app::sessions::ssh
