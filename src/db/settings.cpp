/*
 * Reads and writes the key/value rows of `settings` and answers yes-or-no questions from them. The
 * Database methods use the open connection; the two free functions open the store read-only
 * themselves, so they need no Database from the caller. For those two the environment variable
 * comes before anything stored.
 */
#include <SQLiteCpp/Statement.h>

#include <cstdlib>

#include "common/log.h"
#include "db/database.h"
#include "db/identity.h"
#include "db/sql.h"

namespace db {
namespace {

constexpr const char *DISABLE_CRASH_REPORTS_VARIABLE = "TERVIK_DISABLE_CRASH_REPORTS";

bool crash_reports_disabled_by_environment() {
    // Being set is enough: an empty value or "0" disables the reports too.
    return std::getenv(DISABLE_CRASH_REPORTS_VARIABLE) != nullptr;
}

}  // namespace

DbResult<std::optional<std::string>> Database::get_setting(const std::string &key) {
    return sql::guarded([&]() -> std::optional<std::string> {
        SQLite::Statement query(*connection_, "SELECT value FROM settings WHERE key = ?1");
        query.bind(1, key);
        // No row is a success with nullopt, distinct from a failed read.
        if (!query.executeStep()) return std::nullopt;
        return sql::text_column(query, 0);
    });
}

DbResult<void> Database::set_setting(const std::string &key, const std::string &value) {
    return sql::guarded([&] {
        sql::execute(*connection_, "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)", key,
                     value);
    });
}

DbResult<void> Database::set_settings(const std::vector<std::pair<std::string, std::string>> &rows) {
    return sql::guarded([&] {
        sql::Transaction transaction(*connection_, "BEGIN IMMEDIATE");
        // Throwing leaves the block before commit(), so the transaction's destructor takes back
        // the rows already written: either all rows are stored or none.
        for (const auto &[key, value] : rows)
            if (auto written = set_setting(key, value); !written) throw written.error();
        transaction.commit();
    });
}

CrashConsent Database::crash_consent() {
    auto stored = get_setting("crash_consent");
    // A failed read, an absent row and an unknown word all end as NotAsked, so none of them passes
    // for consent.
    if (!stored || !*stored) return CrashConsent::NotAsked;
    if (**stored == "granted") return CrashConsent::Granted;
    if (**stored == "denied") return CrashConsent::Denied;
    return CrashConsent::NotAsked;
}

bool Database::legacy_passwords_pending() {
    auto stored = get_setting(LEGACY_PASSWORDS_SETTING);
    // A failed read counts as pending, so the takeover is tried rather than skipped.
    return !stored || !*stored || **stored != LEGACY_PASSWORDS_ADOPTED;
}

void Database::set_legacy_passwords_adopted() {
    if (auto marked = set_setting(LEGACY_PASSWORDS_SETTING, LEGACY_PASSWORDS_ADOPTED); !marked)
        common::log::get("db")->warn("Could not note that the earlier keyring passwords were taken over: {}",
                                     marked.error().text());
}

CrashConsent crash_consent_state() {
    if (crash_reports_disabled_by_environment()) return CrashConsent::Denied;
    auto store = Database::open_existing_read_only();
    if (!store) return CrashConsent::NotAsked;
    return store->crash_consent();
}

bool crash_reporting_active_at_startup() {
    if (crash_reports_disabled_by_environment()) return false;
    auto store = Database::open_existing_read_only();
    if (!store || store->crash_consent() != CrashConsent::Granted) return false;
    auto stored = store->get_setting("crash_reporting");
    // Consent is certain by now, so an absent or unreadable switch means on; only exactly "0" or
    // "false" turns it off.
    if (!stored || !*stored) return true;
    return **stored != "0" && **stored != "false";
}

}  // namespace db
