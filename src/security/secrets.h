#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"

// Passwords in the desktop's secret service. An entry belongs to one connection of one
// connection store: service "com.tervik.Quintaris", user "rdp_server_<id>" and the store's own
// identity ("store"), so that a new or replaced store, or a second store sharing the keyring,
// never finds another store's passwords. Each entry also carries the revision of the local copy
// saved with it. No call here ever asks the desktop to unlock a keyring but unlock_keyring():
// the desktop's prompt takes the keyboard, so it appears only when the user asked for it. The
// calls block the calling thread. Each thread keeps a connection to the secret service of its own;
// a thread with no GLib main context of its own (a worker, not the UI thread) gets one, in which
// what libsecret leaves for later is done before each call returns.
namespace security {

inline constexpr const char *SECRET_SERVICE_NAME = "com.tervik.Quintaris";

// Whose password an entry is.
struct SecretOwner {
    std::string store_id;  // the connection store's identity; empty: it has none, nothing is stored
    int32_t entry_id = 0;
};

// "rdp_server_" followed by the id in decimal.
std::string secret_user_for(int32_t id);

// One entry of an owner, as the secret service holds it.
struct KeyringPassword {
    bool locked = false;   // in a locked keyring: the secret stays unread
    std::string secret;    // read only when not locked
    std::string revision;  // the revision it was saved with, readable also while locked
};

// Every entry of the owner (none when nothing is stored); an error when the secret service
// cannot be asked.
common::Result<std::vector<KeyringPassword>> find_passwords(const SecretOwner &owner);

// Stores the password in the default keyring as the owner's one entry, replacing the earlier
// ones. A locked keyring is not asked to unlock: nothing is written and the error says so
// (is_keyring_locked).
common::Result<void> save_password(const SecretOwner &owner, const std::string &password,
                                   const std::string &revision);

// Adds an entry of the owner with `revision` beside those it has, for a save that the store has
// yet to take: its revision counts only once the store holds it, and the entries of the revision
// the store holds until then stay as they are. Locked keyring as for save_password.
common::Result<void> add_password(const SecretOwner &owner, const std::string &password,
                                  const std::string &revision);

// Removes the owner's entries. Never fails: a failure is logged as a warning "Failed to delete
// credential from keyring: ...", nothing to remove at debug level.
void delete_password(const SecretOwner &owner);

// Removes the owner's entries of `revision`, or with `keep` those of every other revision. Never
// fails: an entry that stays is harmless (its revision is not the store's), logged at debug level.
void delete_passwords(const SecretOwner &owner, const std::string &revision, bool keep);

// Asks the desktop to unlock the default keyring; the secret service shows its own prompt and
// this waits for the answer. An error when the keyring stays locked.
common::Result<void> unlock_keyring();

bool is_keyring_locked(const common::Error &error);

// For the end of the program. While it exists, a secret-service call that has not answered within
// `grace` of its own start is ended, and with it every call under way, and every later call fails
// at once: a secret service that does not answer holds the end up no longer than that, while the
// calls of one that answers are waited for however late they begin. Once it goes, calls reach
// the secret service again.
class SecretCallGrace {
public:
    explicit SecretCallGrace(std::chrono::milliseconds grace);
    ~SecretCallGrace();
    SecretCallGrace(const SecretCallGrace &) = delete;
    SecretCallGrace &operator=(const SecretCallGrace &) = delete;

private:
    void watch();

    const std::chrono::milliseconds grace_;
    bool going_ = false;  // under the calls' own lock
    std::thread watcher_;
};

// An entry saved before entries carried their store: "rdp_server_<id>" alone.
struct LegacyPassword {
    int32_t entry_id = 0;
    bool locked = false;
    std::string secret;  // read only when not locked
};

common::Result<std::vector<LegacyPassword>> find_legacy_passwords();
// Removes the legacy entries of the connection that hold the same secret.
common::Result<void> delete_legacy_password(const LegacyPassword &legacy);

// Overwrites a plain-text copy with zero bytes and empties it.
void wipe(std::string &secret);

}  // namespace security
