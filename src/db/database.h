#pragma once

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "common/serial_worker.h"
#include "db/connection_gate.h"
#include "db/error.h"
#include "db/open_error.h"
#include "db/records.h"
#include "security/local_key.h"
#include "security/secrets.h"

// The connection store: "rdp_state.db" in the per-user data directory.
namespace db {

inline constexpr int SCHEMA_VERSION = 7;
inline constexpr const char *STORE_FILE_NAME = "rdp_state.db";

// The one owner of the open connection. Movable between threads, not shareable: the
// application keeps it behind one mutex (SharedStore) locked for the length of one operation.
class Database {
public:
    // Locates the data directory, checks the file (a damaged one is moved aside), opens it and
    // brings the schema to SCHEMA_VERSION. Errors carry their cause chain ("Failed to determine
    // secure system directories", "Failed to create app data directory: ...", "Failed to open the
    // database at ...: ...", or the failing schema step).
    // The error tells another program's lock on the file and a newer schema from the rest.
    static common::Result<Database, OpenError> open();

    // A read-only connection to an existing store file: no check, no schema step, nothing
    // created or written. For the start-up readers that run before the store is opened.
    static common::Result<Database> open_existing_read_only();

    // Where this open moved a damaged store file before starting a fresh one, if it did.
    const std::optional<std::filesystem::path> &moved_aside_to() const { return moved_aside_to_; }

    // The store's own identity: random, made at its first open and kept in its settings, so that
    // what it keeps outside itself (passwords in the secret service, bound local copies) is never
    // taken for another store's. Empty for a read-only store that has none.
    const std::string &store_id() const { return store_id_; }

    Database(Database &&) = default;
    Database &operator=(Database &&) = default;

    // The raw connection, for modules with statements of their own (backup export and import).
    // Foreign keys are on, the busy time-out is kept (gate()) and extended result codes are reported.
    SQLite::Database &connection() { return *connection_; }
    // What the connection may still do as the program ends; any thread, without the store's mutex.
    ConnectionGate &gate() { return *gate_; }

    // --- Connection tree -------------------------------------------------------------------
    // Highest position among the parent's children, 0 when it has none.
    DbResult<int32_t> get_max_position(int32_t parent_id);
    // A collapsed folder after its last sibling; returns the new id.
    DbResult<int32_t> add_folder(const std::string &name, int32_t parent_id);
    // An RDP connection with default settings after its last sibling; returns the new id.
    DbResult<int32_t> add_server(const std::string &name, int32_t parent_id);
    // As add_server, with protocol SSH and port "22" for "SSH", protocol VNC and port "5900" for
    // "VNC" (exact match; anything else is RDP on "3389"): one row, written whole.
    DbResult<int32_t> add_server_with_protocol(const std::string &name, int32_t parent_id,
                                               const std::string &protocol);
    DbResult<void> update_name(int32_t id, const std::string &name);
    // "RDP", "SSH" or "VNC" (any other stored value reads as "RDP"); NoRow for a missing id.
    DbResult<std::string> get_protocol(int32_t id);
    // Every row, in no particular order (callers order siblings by position).
    DbResult<std::vector<NodeRecord>> get_all_nodes();
    DbResult<int32_t> get_parent_id(int32_t id);
    // True when node == ancestor or ancestor lies on node's parent chain; false when the chain
    // reaches -1 or cannot be read. A chain caught in a cycle counts as true (refuse the move).
    bool is_descendant(int32_t node, int32_t ancestor);
    DbResult<void> set_folder_expanded(int32_t id, bool expanded);
    // Stores and returns the opposite state (true unless the stored value was exactly 1).
    DbResult<bool> toggle_folder_expansion(int32_t id);
    // Copies a connection (not a folder: InvalidQuery) directly after itself, with no stored
    // password, a disabled copy of its shared folder and copies of its SSH and VNC settings.
    // One transaction. Returns the copy's id.
    DbResult<int32_t> duplicate_server(int32_t id, const std::string &new_name);
    // Deletes the node and its whole subtree with their side rows, children before their
    // folder; returns every deleted id in deletion order, the given id last. One transaction:
    // on failure (a parent cycle included) nothing is deleted.
    DbResult<std::vector<int32_t>> delete_server_recursive(int32_t id);
    // Drop onto -1 (end of the top level), a folder (its last child; the folder opens) or a
    // connection (directly after it). The caller refuses drops into the dragged subtree first
    // (is_descendant(target, dragged)). One transaction: on failure nothing has moved.
    DbResult<void> move_item(int32_t dragged, int32_t target);

    // --- Connection settings ---------------------------------------------------------------
    // Never fails: a missing row or an unreadable value gives the RdpDetails defaults.
    RdpDetails get_server_details(int32_t id);
    // As get_server_details for a form that must show what is stored: a store that cannot be read
    // (busy, locked, damaged) is an error, and so is a missing row (NoRow); a single unreadable
    // value still gives its default.
    DbResult<RdpDetails> read_server_details(int32_t id);
    // Address and user name of every connection (folders left out) in one query; an unreadable
    // value reads as "".
    DbResult<std::vector<SearchFields>> get_search_fields();
    // Choice values are normalised by the validators; ip, port and username are stored as given.
    DbResult<void> update_server_details(int32_t id, const RdpDetails &details);
    DbResult<SshDetails> get_ssh_details(int32_t id);
    // The connection's row and its side row, in one transaction: both are written or neither.
    DbResult<void> update_ssh_details(int32_t id, const SshDetails &details);
    DbResult<VncDetails> get_vnc_details(int32_t id);
    // As update_ssh_details.
    DbResult<void> update_vnc_details(int32_t id, const VncDetails &details);
    // None when the connection has no shared-folder row.
    DbResult<std::optional<ServerShare>> get_server_share(int32_t id);
    // Stores what the caller has validated; one row per connection.
    DbResult<void> save_server_share(int32_t id, const std::string &local_path,
                                     const std::string &drive_label, bool read_only, bool enabled);
    // What the RDP inspector saves, in one transaction: the settings, the shared folder (its
    // `server_id` is ignored) and the local password copy as local_password_copy() made it
    // (none: the stored one stays). All of it is written or none; NoRow when the connection no
    // longer exists.
    DbResult<void> save_rdp_connection(int32_t id, const RdpDetails &details, const ServerShare &share,
                                       const std::optional<std::string> &password_copy);
    // What the VNC inspector saves, in one transaction in the same way: the settings and the
    // local password copy.
    DbResult<void> save_vnc_connection(int32_t id, const VncDetails &details,
                                       const std::optional<std::string> &password_copy);

    // --- Settings table --------------------------------------------------------------------
    DbResult<std::optional<std::string>> get_setting(const std::string &key);
    DbResult<void> set_setting(const std::string &key, const std::string &value);
    // Several rows, in one transaction: all of them are written or none.
    DbResult<void> set_settings(const std::vector<std::pair<std::string, std::string>> &rows);
    // The stored answer to the crash-report question; never fails.
    CrashConsent crash_consent();
    // Whether passwords saved in the secret service before its entries carried their store may
    // still be this store's to take over (adopt_legacy_passwords); a store that started empty
    // never has any.
    bool legacy_passwords_pending();
    void set_legacy_passwords_adopted();

    // --- Local encrypted password copy -----------------------------------------------------
    // Encrypts under "credentials.key" (created when missing), bound to this store and entry;
    // the empty password stores "". Fails with Encryption "Local credential encryption failed
    // (unable to load or create key)".
    DbResult<void> update_server_password(int32_t id, const std::string &password);
    // The text update_server_password stores for entry `id`, for a caller that stores it itself.
    DbResult<std::string> local_password_copy(int32_t id, const std::string &password);
    // Stores a copy as local_password_copy() made it ("" removes the copy).
    DbResult<void> store_server_password_copy(int32_t id, const std::string &copy);
    // The decrypted local copy, "" when there is none or it cannot be used.
    DbResult<std::string> get_server_password(int32_t id);
    // The local copy as a form shows it: its password ("" when there is none or it cannot be
    // used) and the revision of the stored text. A store that cannot be read is an error.
    DbResult<LocalPassword> read_local_password(int32_t id);
    // `tell` hears, on the thread that uses the store, when the key of the local copies is not the
    // one the store's copies were made with: made anew (its file was gone or damaged), or another
    // valid key in its place; or when its file is there but cannot be read, with the system's reason.
    // The copies it cannot read are named. Once per key: the store notes the key it now uses; once
    // per reason while the file cannot be read.
    void on_local_key_notice(std::function<void(const LocalKeyNotice &)> tell);
    // Loads the key when the store holds local copies, so that a key gone since the last run is
    // told at once rather than at the first use of a password.
    void check_local_key();

private:
    explicit Database(std::unique_ptr<SQLite::Database> connection);
    // The key of the local copies; `saving` is the entry whose copy is being made with it.
    std::optional<security::LocalKey> local_key(std::optional<int32_t> saving);
    // Notes the key (security::local_key_id `key_id`) as the one of the store's copies once its
    // copies could be looked at; what to tell when it is not the key they were made with.
    std::optional<LocalKeyNotice> note_key(const security::LoadedKey &loaded, const std::string &key_id,
                                           std::optional<int32_t> saving);
    // Logs and tells, once per reason, that the key file is there but cannot be read.
    void note_unreadable_key(const security::NoKey &missing);
    std::string decrypt(int32_t id, const std::string &stored);
    // One transaction: the password column as local_password_copy() made it (none: the stored one
    // stays), then `write_settings`, which throws a DbError to roll it all back. NoRow when the
    // connection no longer exists.
    DbResult<void> save_connection(int32_t id, const std::optional<std::string> &password_copy,
                                   const std::function<void()> &write_settings);
    // Before the connection, so that it goes after it.
    std::unique_ptr<ConnectionGate> gate_;
    std::unique_ptr<SQLite::Database> connection_;
    std::optional<std::filesystem::path> moved_aside_to_;
    std::string store_id_;
    std::function<void(const LocalKeyNotice &)> tell_key_notice_;
    // The id of the last key looked at against the store's copies.
    std::string known_key_id_;
    // Why the key file could not be read, as last told; empty once a key was read.
    std::string told_unreadable_;
};

// The store as the controllers share it: one Database behind one mutex, reference counted.
struct SharedStore {
    // Starts taking over the passwords saved before secret-service entries carried their store,
    // on the secrets thread, while that may still be due.
    explicit SharedStore(Database database);
    std::mutex mutex;
    Database db;
    // db.store_id(), readable without the mutex.
    const std::string store_id;

    // The secret-service owner of one of this store's entries.
    security::SecretOwner secret_owner(int32_t id) const { return {store_id, id}; }

    // Runs `job` on the store's writer thread, after every job submitted before it: for writes
    // that may wait (a busy store, the secret service) and must not hold up the UI thread. The
    // job locks `mutex` around its store calls itself. Jobs still queued when the store is
    // released run first.
    void write(std::function<void(SharedStore &)> job) {
        writer_.submit([this, job = std::move(job)] { job(*this); });
    }
    // Runs `job` on the store's secrets thread, after every job submitted there before it: the
    // secret-service half of a save or a delete, which may wait out the whole D-Bus time-out and
    // must hold up neither the UI thread nor the store's later writes.
    void write_secret(std::function<void()> job) { secrets_.submit(std::move(job)); }
    // Once nobody waits for what the store gives (the window has gone): no statement waits for
    // another program's lock any more (ConnectionGate::end_waits), so what still runs or is
    // queued ends at once when the store is held.
    void end_waits() { db.gate().end_waits(); }
    // For an end that cannot wait any longer: the writes queued that have not started are dropped
    // and nothing more is written (ConnectionGate::end_writes). The write running ends at once,
    // unless its commit had begun: that one is let finish, as long as the disk takes, and is
    // stored. Either says so as any write does. True when such a commit may still be under way;
    // a job written after this runs once it has ended.
    bool end_writes() {
        writer_.drop_queued();
        return db.gate().end_writes();
    }

private:
    // Declared first so that it stops last: writer jobs still queued may hand it work.
    common::SerialWorker secrets_{"store-secrets"};
    common::SerialWorker writer_{"store-writer"};
};
using Store = std::shared_ptr<SharedStore>;

// Start-up readers: each opens and closes a short-lived read-only Database of its own. When
// TERVIK_DISABLE_CRASH_REPORTS is present (any value) they answer Denied / false without
// touching the store; a store that cannot be read gives NotAsked / false.
CrashConsent crash_consent_state();
bool crash_reporting_active_at_startup();

}  // namespace db
