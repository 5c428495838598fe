#include "security/tofu.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <atomic>
#include <map>
#include <system_error>
#include <utility>

#include "common/log.h"
#include "common/paths.h"
#include "common/private_files.h"
#include "common/sqlite_file.h"

namespace security::tofu {
namespace {

constexpr const char *CREATE_KNOWN_HOSTS =
    "CREATE TABLE IF NOT EXISTS known_hosts (host TEXT NOT NULL, port INTEGER NOT NULL, "
    "fingerprint TEXT NOT NULL, subject TEXT NOT NULL DEFAULT '', issuer TEXT NOT NULL DEFAULT '', "
    "pinned_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), signer_key TEXT NOT NULL DEFAULT '', "
    "PRIMARY KEY (host, port))";

struct Rejections {
    std::mutex mutex;
    std::map<std::pair<std::string, uint16_t>, std::string> texts;
};

Rejections &rejections() {
    static Rejections REJECTIONS;
    return REJECTIONS;
}

struct PromptSlot {
    std::mutex mutex;
    bool installed = false;
    PromptHandler handler;
};

PromptSlot &prompt_slot() {
    static PromptSlot PROMPT_HANDLER;
    return PROMPT_HANDLER;
}

PromptHandler current_prompt_handler() {
    PromptSlot &slot = prompt_slot();
    std::lock_guard lock(slot.mutex);
    return slot.handler;
}

std::atomic<uint64_t> NEXT_REQUEST_ID{1};

struct Pin {
    std::string fingerprint;
    std::string subject;
    std::string issuer;
    std::string signer_key;  // empty: pinned before signers were kept, or none was shown
};

// Whether a changed certificate is a renewal of the pinned one. Issuer names can be copied by
// anyone (a certificate authority of the same name is made in a minute), so naming the pinned
// issuer again is only the start: the certificate must keep the pinned subject and be signed by
// the key that signed the pinned one, or the system's store must vouch for it under this host name.
// A pin without a signer key (made before they were kept, or of a certificate whose signer its
// server never showed) proves nothing by itself.
bool renewal_proven(const Pin &pinned, const std::string &host, const PresentedCert &cert) {
    if (cert.issuer.empty() || cert.issuer != pinned.issuer) return false;
    if (!pinned.signer_key.empty() && cert.subject == pinned.subject &&
        signed_by(cert.chain, pinned.signer_key))
        return true;
    return trusted_by_system(cert.chain, host);
}

std::optional<Pin> lookup(SQLite::Database &db, const std::string &host, uint16_t port) {
    try {
        SQLite::Statement query(
            db,
            "SELECT fingerprint, subject, issuer, signer_key FROM known_hosts WHERE host = ?1 AND port = ?2");
        query.bind(1, host);
        query.bind(2, int32_t(port));
        if (!query.executeStep()) return std::nullopt;
        return Pin{query.getColumn(0).getString(), query.getColumn(1).getString(),
                   query.getColumn(2).getString(), query.getColumn(3).getString()};
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void pin(SQLite::Database &db, const std::string &host, uint16_t port, const PresentedCert &cert) {
    try {
        SQLite::Statement insert(
            db,
            "INSERT OR REPLACE INTO known_hosts (host, port, fingerprint, subject, issuer, signer_key) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        insert.bind(1, host);
        insert.bind(2, int32_t(port));
        insert.bind(3, cert.fingerprint);
        insert.bind(4, cert.subject);
        insert.bind(5, cert.issuer);
        insert.bind(6, signer_key(cert.chain));
        insert.exec();
    } catch (const std::exception &) {
        // The connection goes on as trusted; the next one asks again.
    }
}

TrustChoice ask(const PromptHandler &prompt, const CertPrompt &question) {
    if (!prompt) return TrustChoice::Decline;
    try {
        return prompt(question);
    } catch (const std::exception &error) {
        common::log::get("security::tofu")->error("TOFU: certificate prompt failed: {}", error.what());
        return TrustChoice::Decline;
    }
}

void report_check(const std::filesystem::path &path, const common::FileCheck &check) {
    auto log = common::log::get("security::tofu");
    switch (check.kind) {
        case common::FileCheck::Kind::Healthy:
            break;
        case common::FileCheck::Kind::Quarantined:
            log->error(
                "TOFU store at {} appears corrupt ({}) — quarantined to {} and a fresh store will be "
                "created. "
                "Every previously-pinned certificate is forgotten, so hosts you've connected to before will "
                "prompt again as if for the first time; the quarantined file is preserved on disk and can "
                "still be inspected or attached to a bug report.",
                path.string(), check.reason, check.quarantine_path.string());
            break;
        case common::FileCheck::Kind::QuarantineFailed:
            log->error(
                "TOFU store at {} appears corrupt ({}) but could not be quarantined ({}) — every certificate "
                "will be rejected until this is resolved manually.",
                path.string(), check.reason, check.error);
            break;
        case common::FileCheck::Kind::Unusable:
            log->warn("TOFU store at {} could not be checked ({}); it is left in place", path.string(),
                      check.error);
            break;
    }
}

PinStore *process_store() {
    static std::once_flag OPENED;
    static std::unique_ptr<PinStore> STORE;
    std::call_once(OPENED, [] {
        if (auto directory = common::paths::data_dir())
            STORE = PinStore::open(*directory / PIN_STORE_FILE_NAME);
    });
    return STORE.get();
}

}  // namespace

std::unique_ptr<PinStore> PinStore::open(const std::filesystem::path &file) {
    if (common::create_private_directory(file.parent_path())) return nullptr;
    report_check(file, common::quarantine_if_corrupt(file));
    auto connection = common::open_connection(file);
    if (!connection) return nullptr;
    try {
        (*connection)->exec(CREATE_KNOWN_HOSTS);
    } catch (const std::exception &) {
        return nullptr;
    }
    for (const char *alter : {"ALTER TABLE known_hosts ADD COLUMN subject TEXT NOT NULL DEFAULT ''",
                              "ALTER TABLE known_hosts ADD COLUMN issuer TEXT NOT NULL DEFAULT ''",
                              "ALTER TABLE known_hosts ADD COLUMN signer_key TEXT NOT NULL DEFAULT ''"}) {
        try {
            (*connection)->exec(alter);
        } catch (const std::exception &) {
            // The column exists already.
        }
    }
    return std::unique_ptr<PinStore>(new PinStore(std::move(*connection)));
}

PinStore::PinStore(std::unique_ptr<SQLite::Database> connection) : connection_(std::move(connection)) {}

PinStore::~PinStore() = default;

int PinStore::verify(const std::string &host, uint16_t port, const PresentedCert &cert,
                     const PromptHandler &prompt) {
    auto log = common::log::get("security::tofu");
    std::lock_guard lock(mutex_);
    std::optional<Pin> pinned = lookup(*connection_, host, port);
    if (pinned && pinned->fingerprint == cert.fingerprint) return DECISION_TRUSTED;

    CertPrompt question;
    question.host = host;
    question.port = port;
    question.fingerprint = cert.fingerprint;
    question.subject = cert.subject;
    question.issuer = cert.issuer;
    question.changed = pinned.has_value();
    question.issuer_matches_previous = pinned && renewal_proven(*pinned, host, cert);
    question.request_id = NEXT_REQUEST_ID.fetch_add(1);

    switch (ask(prompt, question)) {
        case TrustChoice::TrustAlways:
            pin(*connection_, host, port, cert);
            log->info("TOFU: user trusted {} certificate — pinned", pinned ? "changed" : "new");
            return DECISION_TRUSTED;
        case TrustChoice::AcceptForSession:
            log->info("TOFU: user accepted certificate for this session only");
            return DECISION_SESSION_ONLY;
        case TrustChoice::Decline:
            break;
    }
    log->info("TOFU: user declined certificate");
    set_last_rejection_for_host(
        host, port, "Connection cancelled: the certificate presented by " + host + " was not trusted.");
    return DECISION_REJECT;
}

int verify_or_pin(const std::string &host, uint16_t port, const PresentedCert &cert) {
    PinStore *store = process_store();
    if (!store) {
        set_last_rejection_for_host(host, port, STORE_UNAVAILABLE_TEXT);
        return DECISION_REJECT;
    }
    return store->verify(host, port, cert, current_prompt_handler());
}

void set_last_rejection_for_host(const std::string &host, uint16_t port, std::string text) {
    Rejections &all = rejections();
    std::lock_guard lock(all.mutex);
    all.texts[{host, port}] = std::move(text);
}

std::optional<std::string> take_last_rejection_for_host(const std::string &host, uint16_t port) {
    Rejections &all = rejections();
    std::lock_guard lock(all.mutex);
    auto found = all.texts.find({host, port});
    if (found == all.texts.end()) return std::nullopt;
    std::string text = std::move(found->second);
    all.texts.erase(found);
    return text;
}

void set_prompt_handler(PromptHandler handler) {
    PromptSlot &slot = prompt_slot();
    std::lock_guard lock(slot.mutex);
    if (slot.installed) return;
    slot.installed = true;
    slot.handler = std::move(handler);
}

}  // namespace security::tofu
