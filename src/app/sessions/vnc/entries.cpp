/*
 * Loads a stored VNC entry into the inspector form and saves the form back, keeping store and
 * secret service work off the UI thread. A load resets the form, reads the store, shows the
 * details and then fills in the password. A save checks the form on the UI thread, writes on the
 * store's writer thread and, when a password copy was kept there, goes on to the secrets thread
 * before it reports the outcome. The policy is laid over the values shown when an entry is loaded.
 * A small tracker also carries the view-only choice across a visit to a connection tab.
 */
#include "app/sessions/vnc/entries.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/inspectors/form_save.h"
#include "app/inspectors/inspector_load.h"
#include "app/inspectors/password_load.h"
#include "app/inspectors/password_save.h"
#include "app/sessions/vnc/port.h"
#include "app/tree/tree.h"
#include "common/log.h"
#include "security/secrets.h"
#include "vnc/policy.h"
#include "window/main_window.h"

namespace app::sessions::vnc {
namespace {

auto log() { return common::log::get("app::sessions::vnc"); }

QString qs(const std::string &text) { return QString::fromStdString(text); }

using inspectors::WipedSecret;

// The form's VNC values before the entry's have arrived: never another entry's.
void reset_form(MainWindow &window) {
    // A default-constructed record supplies the form's defaults, so they are the same as those of
    // a new entry's details.
    const db::VncDetails defaults;
    window.set_server_ip({});
    window.set_server_port(QString::number(defaults.port));
    window.set_server_username({});
    window.set_server_password({});
    window.set_server_password_storage({});
    // This non-empty state also guards saving: save_details takes a password only when the state
    // is empty, so the blank field shown meanwhile cannot replace the stored password.
    window.set_server_password_state(QString::fromUtf8(inspectors::PASSWORD_READING));
    window.set_save_feedback({});
    window.set_vnc_security_mode(qs(defaults.security_mode));
    window.set_vnc_view_only(defaults.view_only);
    window.set_vnc_shared_session(defaults.shared_session);
    window.set_vnc_color_depth(qs(defaults.color_depth));
    window.set_vnc_enable_clipboard(defaults.enable_clipboard);
}

// Sets only the locks; show_entry puts the matching values in place.
void show_policy(MainWindow &window, const ::vnc::policy::EffectiveVncPolicy &policy) {
    window.set_vnc_unencrypted_locked(policy.forbid_unencrypted);
    window.set_vnc_view_only_locked(policy.force_view_only);
    window.set_vnc_clipboard_locked(policy.forbid_clipboard);
}

void show_entry(MainWindow &window, const ::vnc::policy::EffectiveVncPolicy &policy,
                const db::VncDetails &details) {
    show_policy(window, policy);
    window.set_selected_protocol(QStringLiteral("VNC"));
    window.set_server_ip(qs(details.ip));
    window.set_server_port(QString::number(details.port));
    window.set_server_username(qs(details.username));
    // The policy can only tighten what is shown: a stored view_only of false appears as true when
    // view-only is forced, and a stored clipboard of true appears as false when the clipboard is
    // forbidden. The stored row itself is not changed here.
    window.set_vnc_security_mode(policy.forbid_unencrypted ? QStringLiteral("TLS")
                                                           : qs(details.security_mode));
    window.set_vnc_view_only(details.view_only || policy.force_view_only);
    window.set_vnc_shared_session(details.shared_session);
    window.set_vnc_color_depth(qs(details.color_depth));
    window.set_vnc_enable_clipboard(details.enable_clipboard && !policy.forbid_clipboard);
}

// An entry of another protocol goes to the inspector of that protocol.
void hand_over(MainWindow &window, int id, const QString &protocol) {
    // No password will be read for this entry on the VNC side, so the reading state must not be
    // left standing.
    window.set_server_password_state({});
    window.set_selected_protocol(protocol);
    if (protocol == QLatin1String("SSH"))
        window.invoke_ssh_load_details(id);
    else
        window.invoke_load_server_details(id);
}

// Reads the entry on the load's thread: the store first, shown at once, then the password from
// the secret service, which may answer slowly. A store that cannot be read fails the load.
void read_entry(const db::Store &store, const inspectors::LoadTarget &target) {
    const int id = target.id;
    const auto policy = ::vnc::policy::EffectiveVncPolicy::load_default();
    const auto fail = [&](const db::DbError &error) {
        log()->error("Failed to load VNC details for {}: {}", id, error.text());
        target.post_failed(error.cause());
    };
    db::VncDetails details;
    // Starts as an error and holds a value only after the read below succeeds; each failure
    // returns before it is used.
    db::DbResult<db::LocalPassword> local = db::DbError::no_row();
    {
        // Held for the store reads alone. The secret service is asked after this block, so a slow
        // answer does not keep others waiting for this lock.
        std::lock_guard lock(store->mutex);
        // The wait for the lock may have been long enough for this load to be dropped, and then
        // the reads would be wasted.
        if (target.dropped()) return;
        const auto protocol = store->db.get_protocol(id);
        if (!protocol) return fail(protocol.error());
        // The entry's protocol is decided by the store, not by the form. The policy locks are
        // still shown before the entry is handed over.
        if (*protocol != "VNC")
            return target.post_moved([policy, id, protocol = qs(*protocol)](MainWindow &w) {
                show_policy(w, policy);
                hand_over(w, id, protocol);
            });
        auto read = store->db.get_vnc_details(id);
        if (!read) return fail(read.error());
        local = store->db.read_local_password(id);
        if (!local) return fail(local.error());
        details = std::move(read).value();
    }
    target.post_loaded([policy, details](MainWindow &w) { show_entry(w, policy, details); });
    // The details are already on their way to the form, so the user sees them while the password
    // is still being read.
    const inspectors::FormPassword password = inspectors::read_password(*store, id, *local);
    target.post([password](MainWindow &w) { inspectors::show_password(w, password, false); });
}

// What a save did; `cause` says in words for the user why it failed.
struct SaveOutcome {
    bool saved = true;
    std::string cause;
    // The rows as the store holds them once saved; none when they could not be read.
    std::optional<std::vector<ServerNode>> rows;
};

// The rows after a save, for the search the window showed, read on the store's writer thread: the
// window never waits for the store.
std::optional<std::vector<ServerNode>> rows_after_save(db::SharedStore &store, const QString &query) {
    // A failure here does not undo the save: it is logged, and without rows the window keeps the
    // list it has.
    std::lock_guard lock(store.mutex);
    auto rows = tree::listed_rows(store.db, query);
    if (rows) return std::move(rows).value();
    log()->error("Failed to refresh server tree: {}", rows.error().text());
    return std::nullopt;
}

// On the store's writer thread: the details and, when the form has one, the password, both or
// neither. Gives what the store kept.
inspectors::StoredSave store_form(db::SharedStore &store, int id, const db::VncDetails &details,
                                  const WipedSecret *password) {
    // The lambda writes the details and the password copy in one call, which is what ties them
    // together. A null password means that the user typed none.
    return inspectors::store_settings_and_password(
        store, id, password, [&](db::Database &db, const std::optional<std::string> &password_copy) {
            auto written = db.save_vnc_connection(id, details, password_copy);
            if (!written)
                log()->error("Failed to save VNC details for server {}: {}", id, written.error().text());
            return written;
        });
}

// On the store's secrets thread: the secret service's copy, which alone never fails the save.
void store_secret(const db::SharedStore &store, int id, const std::string &password,
                  const std::string &revision) {
    // An empty password means removal: the old secret is deleted, not overwritten with an empty
    // one.
    if (password.empty()) {
        security::delete_password(store.secret_owner(id));
        return;
    }
    // Only a warning, because the store has already kept its own copy of the password by the time
    // this runs.
    if (auto keyring = security::save_password(store.secret_owner(id), password, revision); !keyring)
        log()->warn("Failed to store password in OS keyring for server {}: {}", id, keyring.error().joined());
}

// The form shows the outcome only while the saved entry is still selected; a failure and its
// cause are shown whatever is selected.
void show_outcome(MainWindow &window, int id, const SaveOutcome &outcome) {
    // The user may have selected another entry while the save ran; the feedback text must not
    // appear beside that one.
    const bool shown = window.get_selected_server_id() == id;
    if (!outcome.saved) {
        if (shown) window.set_save_feedback(QString::fromUtf8(SAVE_FAILED_TEXT));
        window.set_connection_error_title(QStringLiteral("Could not save"));
        window.set_connection_error(QString::fromUtf8(SAVE_FAILED_CAUSE_TEXT) + QStringLiteral("\n\n") +
                                    qs(outcome.cause));
        return;
    }
    if (shown) window.set_save_feedback(QString::fromUtf8(SAVED_TEXT));
    // The list covers more than the saved entry, so it is refreshed whatever is selected.
    if (outcome.rows) window.set_servers(*outcome.rows);
}

}  // namespace

void load_details(MainWindow &window, const db::Store &store, int id) {
    // Must come before the load starts, or the form would go on showing the previous entry under
    // the new selection.
    reset_form(window);
    inspectors::load_off_ui(window, id,
                            [store](const inspectors::LoadTarget &target) { read_entry(store, target); });
}

void save_details(MainWindow &window, const db::Store &store,
                  const std::shared_ptr<inspectors::PendingSaves> &pending, const FormValues &request) {
    // Until an entry's values have arrived the form holds defaults, and saving those would
    // overwrite the stored ones.
    if (window.get_server_details_id() != request.id) {
        log()->warn("Not saving VNC connection {}: the form does not hold its stored values", request.id);
        return;
    }
    const auto port = parse_vnc_port(request.port);
    // A port that does not parse stops the save before anything is queued, and the rule is shown
    // as feedback.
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
    // Until the user types one, the stored password stays.
    std::shared_ptr<WipedSecret> password;
    // An empty state means that the field's text counts as the password. A field of only blanks is
    // trimmed to an empty password, which is a request to remove it, while a null pointer leaves
    // the stored one alone.
    if (window.get_server_password_state().isEmpty())
        password = std::make_shared<WipedSecret>(request.password.trimmed().toStdString());
    // Begun here on the UI thread, before the write is queued, so the save is already under way
    // when the writer thread picks it up.
    auto save = inspectors::FormSave::begin(window, pending, request.id);
    // Both ways through the write below end in one call of this. It brings the outcome back to the
    // window, which the worker threads do not touch themselves.
    auto finish = [save, id = request.id](SaveOutcome outcome) {
        const bool saved = outcome.saved;
        save->finish(saved,
                     [id, outcome = std::move(outcome)](MainWindow &w) { show_outcome(w, id, outcome); });
    };
    // The search text is copied now, because the writer thread may not read the window. The job
    // owns copies of everything it needs, as this function returns long before it is done.
    store->write([save, finish, id = request.id, details = std::move(details), password,
                  query = window.get_search_query()](db::SharedStore &shared) {
        inspectors::StoredSave stored = store_form(shared, id, details, password.get());
        const bool saved = stored.kept != inspectors::StoredSave::Kept::Nothing;
        SaveOutcome outcome{saved, std::move(stored.cause),
                            saved ? rows_after_save(shared, query) : std::nullopt};
        // Only a password kept as the store's local copy has a second step. In the other cases, a
        // failed write among them, the save is finished here.
        if (stored.kept != inspectors::StoredSave::Kept::LocalCopy) return finish(std::move(outcome));
        save->store_ended(true);
        // The revision belongs to this very write and is passed along with the secret. This step
        // relies on LocalCopy being reported only when a password was given, since it reads the
        // text through the pointer.
        shared.write_secret([&shared, finish, id, password, revision = std::move(stored.revision),
                             outcome = std::move(outcome)]() mutable {
            store_secret(shared, id, password->text, revision);
            // The outcome was settled by the store's write, so trouble in the secret service does
            // not change what the user is told.
            finish(std::move(outcome));
        });
    });
}

namespace {

// An id of -1 means that no entry is selected; a selected folder does not count as an entry
// either.
bool vnc_entry_selected(const MainWindow &window) {
    return window.get_selected_server_id() != -1 && !window.get_selected_is_folder() &&
           window.get_selected_protocol() == QStringLiteral("VNC");
}

}  // namespace

// Starts from the side shown now, so the first call acts only if that side has really changed.
InspectorViewOnly::InspectorViewOnly(const MainWindow &window)
    : inspector_shown_(window.get_active_connection_tab() == -1) {}

void InspectorViewOnly::on_active_tab_changed(MainWindow &window) {
    const bool shown = window.get_active_connection_tab() == -1;
    // Going from one connection tab to another, say from 5 to 6, leaves the inspector hidden both
    // times and must not overwrite the remembered choice.
    if (shown == inspector_shown_) return;
    inspector_shown_ = shown;
    if (!shown) {
        // Remembers the choice on the way out. With entry 7 selected and view-only ticked, it
        // keeps 7 and true, and puts true back on return if 7 is still selected. An id of -1 marks
        // that there is nothing to put back.
        id_ = vnc_entry_selected(window) ? window.get_selected_server_id() : -1;
        view_only_ = window.get_vnc_view_only();
        return;
    }
    if (id_ == -1 || !vnc_entry_selected(window) || window.get_selected_server_id() != id_) return;
    // The policy is loaded again on return, and a forced view-only wins over a remembered false.
    const bool forced = ::vnc::policy::EffectiveVncPolicy::load_default().force_view_only;
    window.set_vnc_view_only_locked(forced);
    window.set_vnc_view_only(view_only_ || forced);
}

}  // namespace app::sessions::vnc
