#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/inspectors/password_load.h"
#include "db/database.h"

// The store's half of an RDP or VNC inspector's save: the entry's settings and its password are
// kept both or neither.
namespace app::inspectors {

// What the store's half of a save kept.
struct StoredSave {
    enum class Kept {
        Nothing,      // refused: `cause` says why, in words for the user
        Settings,     // the settings; the stored password stays as it is
        KeyringOnly,  // the settings and a password that the secret service alone keeps
        LocalCopy,    // the settings and a local copy of the password, of `revision`
    };
    Kept kept = Kept::Nothing;
    std::string cause;
    std::string revision;
};

// Writes the entry's settings and, when given, what its password column is to hold, in one
// transaction (db::Database::save_rdp_connection, save_vnc_connection), with the store's mutex
// held; it logs its own failure.
using SettingsWrite =
    std::function<db::DbResult<void>(db::Database &, const std::optional<std::string> &password_copy)>;

// On the store's writer thread (it may wait for a busy store). Without a password (nullptr) the
// stored one stays as it is. With one, its local copy is written with the settings; when no copy
// can be made (no usable key), the password goes to the secret service first, as an entry beside
// the one the store names, which counts only once the store has taken the save, and is removed
// when the store refuses it. When the secret service fails too, nothing is written. With a local
// copy, the secret service's half (its entry of `revision`) is the caller's, once this has ended.
StoredSave store_settings_and_password(db::SharedStore &store, int32_t id, const WipedSecret *password,
                                       const SettingsWrite &write);

}  // namespace app::inspectors
