/*
 * Makes, reads and checks the password copies that the store keeps encrypted. Reading and writing
 * both pass through local_key(), which asks for the key on each call and compares its id with
 * known_key_id_. An id not met before goes to note_key(), a failed load to note_unreadable_key().
 * Both go through the stored copies and may report lost ones through tell_key_notice_, so a plain
 * password read can end in a notice and even in a settings write.
 */
#include <SQLiteCpp/Statement.h>

#include "common/log.h"
#include "db/database.h"
#include "db/sql.h"
#include "security/local_cipher.h"
#include "security/local_key.h"
#include "security/secrets.h"

namespace db {
namespace {

constexpr const char *ENCRYPTION_FAILED = "Local credential encryption failed (unable to load or create key)";
// The id (security::local_key_id) of the key the store's copies are made with.
constexpr const char *LOCAL_KEY_ID_SETTING = "local_key_id";

// What a local copy is bound to: the entry of the store.
std::string binding_of(const std::string &store_id, int32_t id) {
    // Encryption and decryption must pass the same text. For store "abc" and entry 7 it is the
    // service name followed by "/abc/7"; without a store id it is empty.
    if (store_id.empty()) return {};
    return std::string(security::SECRET_SERVICE_NAME) + "/" + store_id + "/" + std::to_string(id);
}

// The store's copies as a key reads them.
struct CopiesRead {
    std::vector<std::string> unreadable;  // the names of the entries whose copies it cannot read
    bool any_read = false;
};

// Every copy but the one of the entry `saving` (being made with the key now), tried with `key`;
// without a key none can be read.
DbResult<CopiesRead> read_copies(SQLite::Database &connection, const std::string &store_id,
                                 const security::LocalKey *key, std::optional<int32_t> saving) {
    return sql::guarded([&] {
        CopiesRead copies;
        SQLite::Statement query(connection, "SELECT id, name, password FROM servers ORDER BY name");
        while (query.executeStep()) {
            const int32_t id = query.getColumn(0).getInt();
            const std::string stored = query.getColumn(2).getString();
            // -1 stands for no entry being saved. Text that is not a local copy, such as an empty
            // password, counts neither as read nor as unreadable.
            if (id == saving.value_or(-1) || !security::is_local_copy(stored)) continue;
            if (auto password = key ? security::decrypt_local_copy(*key, stored, binding_of(store_id, id))
                                    : std::nullopt) {
                // The decryption is only a test of the key, so the plain text is overwritten at
                // once.
                security::wipe(*password);
                copies.any_read = true;
            } else {
                copies.unreadable.push_back(query.getColumn(1).getString());
            }
        }
        return copies;
    });
}

}  // namespace

void Database::on_local_key_notice(std::function<void(const LocalKeyNotice &)> tell) {
    // The callback runs inside whichever call needed the key, and its caller may hold
    // SharedStore's mutex, as adopt() does during read_local_password.
    tell_key_notice_ = std::move(tell);
}

// Asks for the key only when at least one local copy exists, so a store without any does not cause
// a key to be made here. The key itself is dropped: the call is for the notices that local_key()
// may give.
void Database::check_local_key() {
    auto stored = sql::guarded([&] {
        SQLite::Statement query(*connection_, "SELECT password FROM servers WHERE password <> ''");
        bool copies = false;
        while (!copies && query.executeStep())
            copies = security::is_local_copy(query.getColumn(0).getString());
        return copies;
    });
    if (stored && *stored) (void)local_key(std::nullopt);
}

// `saving` names the entry whose copy is about to be overwritten; its old copy is then not
// reported as lost.
std::optional<security::LocalKey> Database::local_key(std::optional<int32_t> saving) {
    auto loaded = security::load_or_create_key();
    if (!loaded) {
        note_unreadable_key(loaded.error());
        return std::nullopt;
    }
    // Once the key loads again, a later failure is reported anew, even with the same reason.
    told_unreadable_.clear();
    const std::string key_id = security::local_key_id(loaded->key);
    if (key_id.empty() || key_id == known_key_id_) return std::move(loaded->key);
    if (auto replaced = note_key(*loaded, key_id, saving); replaced && tell_key_notice_)
        tell_key_notice_(*replaced);
    return std::move(loaded->key);
}

// Decides whether a key id not met before deserves a notice. A key made just now skips the
// comparison with the noted id; one that was already there is compared first, and an equal id ends
// the matter without reading any copy.
std::optional<LocalKeyNotice> Database::note_key(const security::LoadedKey &loaded, const std::string &key_id,
                                                 std::optional<int32_t> saving) {
    using Cause = LocalKeyNotice::Cause;
    const Cause cause = loaded.origin == security::LoadedKey::Origin::Created    ? Cause::Missing
                        : loaded.origin == security::LoadedKey::Origin::Replaced ? Cause::Damaged
                                                                                 : Cause::Another;
    std::optional<std::string> noted_id;
    if (cause == Cause::Another) {
        auto noted = get_setting(LOCAL_KEY_ID_SETTING);
        // Looked at again at the next use when the store cannot be read now.
        if (!noted) return std::nullopt;
        noted_id = *noted;
        if (noted_id == key_id) {
            known_key_id_ = key_id;
            return std::nullopt;
        }
    }
    auto copies = read_copies(*connection_, store_id_, &loaded.key, saving);
    // Leaves known_key_id_ as it was, so the next use of the key comes here again. A key made just
    // now goes on and is noted even though its copies could not be listed.
    if (!copies && cause == Cause::Another) return std::nullopt;
    // Set before the caller sends the notice: a callback that reads a password comes back to
    // local_key() and must find the id known, or it would be told again.
    known_key_id_ = key_id;
    if (auto noting = set_setting(LOCAL_KEY_ID_SETTING, key_id); !noting)
        common::log::get("db")->warn("Could not note which key the local password copies are made with: {}",
                                     noting.error().text());
    // Example for an existing key and three copies, one of them readable: with no id noted before,
    // nothing is reported; with a different id noted, the two unreadable names are. With no id
    // noted and none readable, all three are.
    if (!copies || copies->unreadable.empty()) return std::nullopt;
    // A store that never noted its key (one of an earlier version) takes a key that reads any of
    // its copies for its own: the others are damaged, not made with another key.
    if (cause == Cause::Another && !noted_id && copies->any_read) return std::nullopt;
    return LocalKeyNotice{cause, std::move(copies->unreadable), loaded.file, loaded.moved_aside_to};
}

// The reason text serves as the memory of what was told: the same reason stays silent however many
// passwords are read, and a different one is reported again.
void Database::note_unreadable_key(const security::NoKey &missing) {
    if (missing.unreadable.empty() || missing.unreadable == told_unreadable_) return;
    // Every copy, the one being saved included: none can be read, and no new one made.
    auto copies = read_copies(*connection_, store_id_, nullptr, std::nullopt);
    // Looked at again at the next use when the store cannot be read now.
    if (!copies) return;
    told_unreadable_ = missing.unreadable;
    common::log::get("db")->error(
        "credentials.key at {} cannot be read ({}); it is left as it is, and no local password copy can "
        "be read or made until it can be read",
        missing.file.string(), missing.unreadable);
    // The log line above is written even when no copy is affected; the notice needs both lost
    // copies and a listener.
    if (copies->unreadable.empty() || !tell_key_notice_) return;
    tell_key_notice_(LocalKeyNotice{LocalKeyNotice::Cause::Unreadable,
                                    std::move(copies->unreadable),
                                    missing.file,
                                    {},
                                    missing.unreadable});
}

// Returns "" alike for text that is no local copy, for an absent key and for a failed decryption;
// the caller cannot tell them apart.
std::string Database::decrypt(int32_t id, const std::string &stored) {
    if (!security::is_local_copy(stored)) return {};
    auto key = local_key(std::nullopt);
    if (!key) return {};
    return security::decrypt_local_copy(*key, stored, binding_of(store_id_, id)).value_or("");
}

DbResult<std::string> Database::local_password_copy(int32_t id, const std::string &password) {
    // An empty password is stored as empty text, so clearing one works without a key.
    if (password.empty()) return std::string();
    auto key = local_key(id);
    if (!key) return DbError::encryption(ENCRYPTION_FAILED);
    auto encrypted = security::encrypt_local_copy(*key, password, binding_of(store_id_, id));
    if (!encrypted) return DbError::encryption(ENCRYPTION_FAILED);
    return std::move(*encrypted);
}

DbResult<void> Database::update_server_password(int32_t id, const std::string &password) {
    auto stored = local_password_copy(id, password);
    // Returns before the UPDATE, so when encryption fails the earlier copy stays in place.
    if (!stored) return std::move(stored).error();
    return store_server_password_copy(id, *stored);
}

// `copy` is written as it stands: it must come from local_password_copy(), not be a plain
// password.
DbResult<void> Database::store_server_password_copy(int32_t id, const std::string &copy) {
    return sql::guarded(
        [&] { sql::execute(*connection_, "UPDATE servers SET password = ?1 WHERE id = ?2", copy, id); });
}

DbResult<std::string> Database::get_server_password(int32_t id) {
    // Held outside the lambda so that preparing and running can fail separately: a failed prepare
    // is returned as an error, a failed run reads as an empty password. read_local_password()
    // reports both.
    std::optional<SQLite::Statement> query;
    if (auto prepared =
            sql::guarded([&] { query.emplace(*connection_, "SELECT password FROM servers WHERE id = ?1"); });
        !prepared)
        return std::move(prepared).error();

    auto stored = sql::guarded([&]() -> std::string {
        query->bind(1, id);
        if (!query->executeStep() || !query->getColumn(0).isText()) return "";
        return query->getColumn(0).getString();
    });
    if (!stored) return std::string();
    return decrypt(id, *stored);
}

DbResult<LocalPassword> Database::read_local_password(int32_t id) {
    auto stored = sql::guarded([&]() -> std::string {
        SQLite::Statement query(*connection_, "SELECT password FROM servers WHERE id = ?1");
        query.bind(1, id);
        // Thrown so that a missing entry arrives as an error of kind NoRow; adopt() relies on
        // telling it from a failed read.
        if (!query.executeStep()) throw DbError::no_row();
        return query.getColumn(0).isText() ? query.getColumn(0).getString() : std::string();
    });
    if (!stored) return std::move(stored).error();
    // The revision comes from the stored text, not the password, so it is there even when the copy
    // cannot be decrypted.
    return LocalPassword{decrypt(id, *stored), security::local_copy_revision(*stored)};
}

}  // namespace db
