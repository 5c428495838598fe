/*
 * Reads an entry's password for the inspector form, and reads it again once the keyring has been
 * unlocked. read_password merges the keyring's entries with the local copy, and show_password puts
 * the result into the form on the UI thread. An unlock passes through two jobs: one waits for the
 * prompt, then the UI thread checks the form again and reload_password starts the other. The
 * form's password state steers this: only "locked" lets an unlock begin.
 */
#include "app/inspectors/password_load.h"

#include <mutex>

#include "app/inspectors/inspector_load.h"
#include "common/log.h"
#include "db/storage_label.h"
#include "window/main_window.h"

namespace app::inspectors {
namespace {

auto logger() { return common::log::get("app::inspectors"); }

bool still_locked(const MainWindow &window, int id) {
    // The details id is compared too, because it is -1 while the entry is loading or could not be
    // read.
    return window.get_selected_server_id() == id && window.get_server_details_id() == id &&
           window.get_server_password_state() == QLatin1String(PASSWORD_LOCKED);
}

// The entry's password once more, as its load read it.
void reload_password(MainWindow &window, const db::Store &store, int id) {
    // The new ticket outdates earlier loads. begin_load is not used here, as it would mark the
    // form as holding no entry although only the password is read again.
    const LoadTarget target{as_weak(window), next_load_ticket(), id, window.jobs().stop_token()};
    const bool with_label = window.get_selected_protocol() != QLatin1String("VNC");
    window.set_server_password_state(QString::fromUtf8(PASSWORD_READING));
    window.jobs().start("password-read", [target, store, with_label] {
        db::DbResult<db::LocalPassword> local = db::DbError::no_row();
        {
            // The lock covers only the store's read and is released before read_password asks the
            // keyring, so a slow keyring does not block other users of the store.
            std::lock_guard lock(store->mutex);
            if (target.dropped()) return;
            local = store->db.read_local_password(target.id);
        }
        if (!local) {
            logger()->error("Reading the password of connection {} failed: {}", target.id,
                            local.error().text());
            // Back from "reading" to "locked", so that the user can try the unlock again.
            target.post(
                [](MainWindow &w) { w.set_server_password_state(QString::fromUtf8(PASSWORD_LOCKED)); });
            return;
        }
        const FormPassword password = read_password(*store, target.id, *local);
        target.post([password, with_label](MainWindow &w) { show_password(w, password, with_label); });
    });
}

void unlock(MainWindow &window, const db::Store &store, int id) {
    if (!still_locked(window, id)) return;
    window.jobs().start("keyring-unlock", [weak = as_weak(window), store, id] {
        auto unlocked = security::unlock_keyring();
        if (!unlocked) logger()->info("The keyring stays locked: {}", unlocked.error().joined());
        post_to_ui(weak, [store, id, ok = unlocked.ok()](MainWindow &w) {
            // After a failed unlock nothing is touched and the state stays "locked".
            if (ok && still_locked(w, id)) reload_password(w, store, id);
        });
    });
}

}  // namespace

FormPassword read_password(const db::SharedStore &store, int id, db::LocalPassword &local) {
    auto keyring = security::find_passwords(store.secret_owner(id));
    security::ResolvedPassword resolved = security::resolve_password_and_storage_label(keyring, local);
    // Wiped only now, since the resolving above needs both sources; the keyring's secrets follow
    // for the same reason.
    security::wipe(local.password);
    if (keyring)
        for (security::KeyringPassword &entry : keyring.value()) security::wipe(entry.secret);
    FormPassword password{std::make_shared<WipedSecret>(std::move(resolved.password)),
                          std::move(resolved.label), resolved.locked};
    // A moved-from string can still hold its characters, as short ones are copied rather than
    // handed over, so it is wiped as well.
    security::wipe(resolved.password);
    return password;
}

// In the "reading" state the answer is shown whatever the field holds; in any other state it fills
// only an empty field.
void show_password(MainWindow &window, const FormPassword &password, bool with_label) {
    // What the user typed while the password was being read wins over the late answer.
    const bool typed = window.get_server_password_state() != QLatin1String(PASSWORD_READING) &&
                       !window.get_server_password().isEmpty();
    if (typed) return;
    window.set_server_password(QString::fromStdString(password.password->text));
    window.set_server_password_storage(with_label ? QString::fromStdString(password.label) : QString());
    window.set_server_password_state(password.locked ? QString::fromUtf8(PASSWORD_LOCKED) : QString());
}

void wire_keyring_unlock(MainWindow &window, db::Store store) {
    MainWindow *w = &window;
    window.on_unlock_keyring([w, store = std::move(store)](int id) { unlock(*w, store, id); });
}

}  // namespace app::inspectors
