/*
 * Moves VNC entries between the store and the inspector form, reading an entry and writing a form
 * off the UI thread. Loading reads the entry in the background, then fills the form, with policy
 * overriding stored values. Saving checks the port, then chains a database job, a secret service
 * job and a posted UI step that reports the outcome; a shared counter keeps the saving mark up
 * until the last pending save is back. InspectorViewOnly keeps the form's view-only value while
 * session tabs use the same window property.
 */
#include "app/sessions/vnc/vnc_entries.h"

#include <memory>
#include <mutex>

#include "app/inspectors/inspector_load.h"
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
    // Declaring a destructor leaves the struct without a move constructor, so std::move on it
    // copies the text; it is handed around by shared_ptr instead.
    ~PlainPassword() { security::wipe(text); }
};

// The password shown in the form: the secret service's, else the local copy, else none. The
// store is locked only around its own read: the secret service may be slow.
PlainPassword stored_password(const db::Store &store, int id) {
    PlainPassword password;
    // A failed lookup and one that finds nothing both fall through to the local copy.
    if (auto secret = security::get_password(id); secret && *secret) {
        password.text = std::move(**secret);
        return password;
    }
    std::lock_guard lock(store->mutex);
    if (auto local = store->db.get_server_password(id)) password.text = std::move(*local);
    return password;
}

// Uses the database directly, so the caller holds the store's mutex.
void refresh_tree(MainWindow &window, db::Database &database) {
    if (auto refreshed = tree::refresh_servers_list(window, database); !refreshed)
        log()->error("Failed to refresh server tree: {}", refreshed.error().text());
}

// An entry as the inspector shows it, read off the UI thread.
struct LoadedEntry {
    vnc::policy::EffectiveVncPolicy policy;
    QString protocol;
    std::optional<db::VncDetails> details;  // a VNC entry whose details could be read
    // Null unless details is set; shared, so copying the entry makes no further plain-text copy.
    std::shared_ptr<PlainPassword> password;
};

LoadedEntry read_entry(const db::Store &store, int id) {
    LoadedEntry entry;
    // Loaded before any early return, because show_entry applies the locks whatever the protocol.
    entry.policy = vnc::policy::EffectiveVncPolicy::load_default();
    {
        // The block ends before stored_password, which takes the same mutex itself; held across
        // that call, it would be locked twice on one thread.
        std::lock_guard lock(store->mutex);
        const auto protocol = store->db.get_protocol(id);
        // An unreadable protocol counts as RDP, so the entry is returned with neither details nor
        // password.
        entry.protocol = protocol ? qs(*protocol) : QStringLiteral("RDP");
        if (entry.protocol != QStringLiteral("VNC")) return entry;
        auto details = store->db.get_vnc_details(id);
        if (!details) {
            log()->error("Failed to load VNC details for {}: {}", id, details.error().text());
            return entry;
        }
        entry.details = std::move(details).value();
    }
    entry.password = std::make_shared<PlainPassword>(stored_password(store, id));
    return entry;
}

void show_entry(MainWindow &window, const LoadedEntry &entry) {
    const auto &policy = entry.policy;
    window.set_vnc_unencrypted_locked(policy.forbid_unencrypted);
    window.set_vnc_view_only_locked(policy.force_view_only);
    window.set_vnc_clipboard_locked(policy.forbid_clipboard);
    window.set_selected_protocol(entry.protocol);
    // Without details the password pointer is null too, so nothing below may run.
    if (!entry.details) return;
    const db::VncDetails &details = *entry.details;
    window.set_server_ip(qs(details.ip));
    window.set_server_port(QString::number(details.port));
    window.set_server_username(qs(details.username));
    window.set_vnc_security_mode(policy.forbid_unencrypted ? QStringLiteral("TLS")
                                                           : qs(details.security_mode));
    // Policy can only tighten this: stored false with force_view_only gives true, and stored true
    // stays true without it.
    window.set_vnc_view_only(details.view_only || policy.force_view_only);
    window.set_vnc_shared_session(details.shared_session);
    window.set_vnc_color_depth(qs(details.color_depth));
    window.set_vnc_enable_clipboard(details.enable_clipboard && !policy.forbid_clipboard);
    window.set_server_password(qs(entry.password->text));
    window.set_server_password_storage(QString());
    window.set_save_feedback(QString());
}

// What a save did; `cause` says in words for the user why it failed.
struct SaveOutcome {
    bool saved = true;
    std::string cause;
};

// On the store's writer thread, under the store's mutex: the details and the local password copy.
// A failed details update still lets the password step run.
SaveOutcome store_form(db::SharedStore &store, int id, const db::VncDetails &details,
                       const std::string &password) {
    SaveOutcome outcome;
    // Gathers one cause per line: the first goes in without a leading break, the second after a
    // newline.
    const auto fail = [&outcome](const std::string &cause) {
        outcome.saved = false;
        outcome.cause += (outcome.cause.empty() ? "" : "\n") + cause;
    };
    std::lock_guard lock(store.mutex);
    if (auto updated = store.db.update_vnc_details(id, details); !updated) {
        log()->error("Failed to save VNC details for server {}: {}", id, updated.error().text());
        fail(updated.error().cause());
    }
    const auto local = store.db.update_server_password(id, password);
    // Failing to write an empty password is let pass: it is not logged and does not fail the save.
    if (!local && !password.empty()) {
        log()->error("Failed to store local encrypted password for server {}: {}", id, local.error().text());
        fail(local.error().cause());
    }
    return outcome;
}

// On the store's secrets thread: the secret service's copy, which alone never fails the save.
void store_secret(int id, const std::string &password) {
    // An empty password removes the secret, so a later load falls through to the local copy, which
    // store_form was asked to empty too.
    if (password.empty()) {
        security::delete_password(id);
        return;
    }
    if (auto keyring = security::save_password(id, password); !keyring)
        log()->warn("Failed to store password in OS keyring for server {}: {}", id, keyring.error().joined());
}

// The form shows the outcome only while the saved entry is still selected; a failure and its
// cause are shown whatever is selected.
void show_outcome(MainWindow &window, const db::Store &store, int id, const SaveOutcome &outcome) {
    const bool shown = window.get_selected_server_id() == id;
    if (!outcome.saved) {
        if (shown) window.set_save_feedback(QString::fromUtf8(SAVE_FAILED_TEXT));
        window.set_connection_error_title(QStringLiteral("Could not save"));
        window.set_connection_error(QString::fromUtf8(SAVE_FAILED_CAUSE_TEXT) + QStringLiteral("\n\n") +
                                    qs(outcome.cause));
        return;
    }
    if (shown) window.set_save_feedback(QString::fromUtf8(SAVED_TEXT));
    // Null when the store went away before this step ran; the outcome is already on show, and only
    // the tree refresh is skipped.
    if (!store) return;
    std::lock_guard lock(store->mutex);
    refresh_tree(window, store->db);
}

}  // namespace

// The read gets its own copy of the store handle, since it runs after this call's reference may be
// gone; show_entry then receives its result.
void load_details(MainWindow &window, const db::Store &store, int id) {
    inspectors::load_off_ui(
        window, id, [store, id] { return read_entry(store, id); }, show_entry);
}

void save_details(MainWindow &window, const db::Store &store, const std::shared_ptr<PendingSaves> &pending,
                  const FormValues &request) {
    const auto port = parse_vnc_port(request.port);
    // Returns before the counter goes up or a job is queued, so a bad port changes only the
    // feedback text.
    if (!port) {
        window.set_save_feedback(QString::fromUtf8(PORT_RULE_TEXT));
        return;
    }
    db::VncDetails details;
    details.ip = request.host.trimmed().toStdString();
    details.port = *port;
    details.username = request.username.trimmed().toStdString();
    details.security_mode = request.security_mode.trimmed().toStdString();
    details.color_depth = request.color_depth.trimmed().toStdString();
    details.view_only = request.view_only;
    details.shared_session = request.shared;
    details.enable_clipboard = request.clipboard;
    // One copy serves both jobs and is wiped when the last closure holding it is destroyed.
    auto password = std::make_shared<PlainPassword>(PlainPassword{request.password.trimmed().toStdString()});
    // Raised before the job is queued and lowered in the posted UI step. With two saves under way
    // it goes 2, 1, 0, and the saving mark clears only at 0.
    ++pending->count;
    window.set_server_details_saving(true);
    // The jobs hold the store only weakly: they run on the store's own threads.
    std::weak_ptr<db::SharedStore> weak_store = store;
    // Called on the secrets thread, so it touches the window only inside the posted step.
    auto finish = [weak = as_weak(window), weak_store, pending, id = request.id](SaveOutcome outcome) {
        post_to_ui(weak, [weak_store, pending, id, outcome = std::move(outcome)](MainWindow &w) {
            show_outcome(w, weak_store.lock(), id, outcome);
            if (--pending->count == 0) w.set_server_details_saving(false);
        });
    };
    store->write([finish, id = request.id, details = std::move(details), password](db::SharedStore &shared) {
        SaveOutcome outcome = store_form(shared, id, details, password->text);
        // Queued from inside the writer job, so finish runs after both steps. This happens after a
        // failed store_form too, which is how its failure reaches the user.
        shared.write_secret([finish, id, password, outcome = std::move(outcome)]() mutable {
            store_secret(id, password->text);
            finish(std::move(outcome));
        });
    });
}

namespace {

bool vnc_entry_selected(const MainWindow &window) {
    return window.get_selected_server_id() != -1 && !window.get_selected_is_folder() &&
           window.get_selected_protocol() == QStringLiteral("VNC");
}

}  // namespace

InspectorViewOnly::InspectorViewOnly(const MainWindow &window)
    : inspector_shown_(window.get_active_connection_tab() == -1) {}

// Must run before the tab coming to the front writes its own view-only value, because the
// inspector's value is read from the window here.
void InspectorViewOnly::on_active_tab_changed(MainWindow &window) {
    const bool shown = window.get_active_connection_tab() == -1;
    // Switching from tab 2000000 to 2000001 leaves shown false, so a tab's value never replaces
    // the kept one.
    if (shown == inspector_shown_) return;
    inspector_shown_ = shown;
    if (!shown) {
        id_ = vnc_entry_selected(window) ? window.get_selected_server_id() : -1;
        view_only_ = window.get_vnc_view_only();
        return;
    }
    // The selection may have changed while tabs were in front; the kept value belongs to id_
    // alone, so for another entry the window is left as it is.
    if (id_ == -1 || !vnc_entry_selected(window) || window.get_selected_server_id() != id_) return;
    // Loaded afresh, since policy may have changed meanwhile: a kept false with forcing now on
    // comes back as a locked true.
    const bool forced = vnc::policy::EffectiveVncPolicy::load_default().force_view_only;
    window.set_vnc_view_only_locked(forced);
    window.set_vnc_view_only(view_only_ || forced);
}

}  // namespace app::vnc_session
