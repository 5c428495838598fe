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
    "pinned_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), PRIMARY KEY (host, port))";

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
};

// Whether a changed certificate reads as a renewal: it names the pinned certificate's issuer, and
// that issuer is an authority other than the certificate itself. Issuer names can be copied by
// anyone, so a self-signed certificate (its issuer is its own subject), which most RDP and VNC
// servers present, vouches for nothing: neither a self-signed newcomer nor one that names a
// self-signed pin's own name as its issuer is a renewal.
bool renewed_by_same_issuer(const Pin &pinned, const std::string &subject, const std::string &issuer) {
    const bool self_signed = issuer == subject;
    const bool pin_self_signed = pinned.issuer == pinned.subject;
    return !issuer.empty() && issuer == pinned.issuer && !self_signed && !pin_self_signed;
}

std::optional<Pin> lookup(SQLite::Database &db, const std::string &host, uint16_t port) {
    try {
        SQLite::Statement query(
            db, "SELECT fingerprint, subject, issuer FROM known_hosts WHERE host = ?1 AND port = ?2");
        query.bind(1, host);
        query.bind(2, int32_t(port));
        if (!query.executeStep()) return std::nullopt;
        return Pin{query.getColumn(0).getString(), query.getColumn(1).getString(),
                   query.getColumn(2).getString()};
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void pin(SQLite::Database &db, const std::string &host, uint16_t port, const std::string &fingerprint,
         const std::string &subject, const std::string &issuer) {
    try {
        SQLite::Statement insert(
            db,
            "INSERT OR REPLACE INTO known_hosts (host, port, fingerprint, subject, issuer) "
            "VALUES (?1, ?2, ?3, ?4, ?5)");
        insert.bind(1, host);
        insert.bind(2, int32_t(port));
        insert.bind(3, fingerprint);
        insert.bind(4, subject);
        insert.bind(5, issuer);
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
                              "ALTER TABLE known_hosts ADD COLUMN issuer TEXT NOT NULL DEFAULT ''"}) {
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

int PinStore::verify(const std::string &host, uint16_t port, const std::string &fingerprint,
                     const std::string &subject, const std::string &issuer, const PromptHandler &prompt) {
    auto log = common::log::get("security::tofu");
    std::lock_guard lock(mutex_);
    std::optional<Pin> pinned = lookup(*connection_, host, port);
    if (pinned && pinned->fingerprint == fingerprint) return DECISION_TRUSTED;

    CertPrompt question;
    question.host = host;
    question.port = port;
    question.fingerprint = fingerprint;
    question.subject = subject;
    question.issuer = issuer;
    question.changed = pinned.has_value();
    question.issuer_matches_previous = pinned && renewed_by_same_issuer(*pinned, subject, issuer);
    question.request_id = NEXT_REQUEST_ID.fetch_add(1);

    switch (ask(prompt, question)) {
        case TrustChoice::TrustAlways:
            pin(*connection_, host, port, fingerprint, subject, issuer);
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

int verify_or_pin(const std::string &host, uint16_t port, const std::string &fingerprint,
                  const std::string &subject, const std::string &issuer) {
    PinStore *store = process_store();
    if (!store) {
        set_last_rejection_for_host(host, port, STORE_UNAVAILABLE_TEXT);
        return DECISION_REJECT;
    }
    return store->verify(host, port, fingerprint, subject, issuer, current_prompt_handler());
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
