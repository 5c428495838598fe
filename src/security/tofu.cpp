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
#include "security/base64.h"

namespace security::tofu {
namespace {

constexpr const char *CREATE_KNOWN_HOSTS =
    "CREATE TABLE IF NOT EXISTS known_hosts (host TEXT NOT NULL, port INTEGER NOT NULL, "
    "fingerprint TEXT NOT NULL, subject TEXT NOT NULL DEFAULT '', issuer TEXT NOT NULL DEFAULT '', "
    "pinned_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), signer_key TEXT NOT NULL DEFAULT '', "
    "certificate TEXT NOT NULL DEFAULT '', signer TEXT NOT NULL DEFAULT '', PRIMARY KEY (host, port))";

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
    std::string issuer;
    Der certificate;  // empty: pinned before certificates were kept
    Der signer;       // the certificate whose key signed it; empty: none was shown, or not kept
    // The signer's public key alone, as earlier builds kept it.
    std::string signer_key;
};

Der der_of_text(const std::string &text) {
    return text.empty() ? Der{} : base64::decode(text).value_or(Der{});
}

std::string text_of_der(const Der &der) { return der.empty() ? std::string() : base64::encode(der); }

// What a changed certificate's renewal was proven under: the certificate to keep as the signer
// of the new pin. Nothing when the change is no proven renewal.
using Proof = std::optional<Der>;

// Whether the presented certificate names the pinned one's issuer, as OpenSSL compares names: a
// text of a name is one library's rendering of it, which another version renders otherwise. A pin
// of an earlier build kept only that text.
bool names_pinned_issuer(const Pin &pinned, const PresentedCert &cert) {
    if (pinned.certificate.empty()) return !cert.issuer.empty() && cert.issuer == pinned.issuer;
    return same_issuer(cert.chain.front(), pinned.certificate);
}

// Issuer names can be copied by anyone (a certificate authority of the same name is made in a
// minute), and a site's authority gives its servers certificates of one generic subject, so
// naming the pinned issuer again is only the start. The certificate must be no older than the
// pinned one, and OpenSSL must verify it for this host as a server's certificate valid now: under
// the certificate that signed the pinned one, or the authority's certificate of the same name and
// key renewed since that the server sends along (for a pin that kept only the signer's key, the
// certificate of that key which the server sent), or under the system's store.
Proof renewal_proof(const Pin &pinned, const std::string &host, const PresentedCert &cert) {
    if (cert.chain.empty() || !names_pinned_issuer(pinned, cert)) return std::nullopt;
    if (issued_before(cert.chain.front(), pinned.certificate)) return std::nullopt;
    const Der anchor = pinned.signer.empty() ? certificate_with_key(cert.chain, pinned.signer_key)
                                             : current_signer(pinned.signer, cert.chain);
    if (!anchor.empty() && verifies_under(cert.chain, host, anchor)) return anchor;
    if (trusted_by_system(cert.chain, host)) return signer_of(cert.chain);
    return std::nullopt;
}

std::optional<Pin> lookup(SQLite::Database &db, const std::string &host, uint16_t port) {
    try {
        SQLite::Statement query(
            db,
            "SELECT fingerprint, issuer, certificate, signer, signer_key FROM known_hosts "
            "WHERE host = ?1 AND port = ?2");
        query.bind(1, host);
        query.bind(2, int32_t(port));
        if (!query.executeStep()) return std::nullopt;
        return Pin{query.getColumn(0).getString(), query.getColumn(1).getString(),
                   der_of_text(query.getColumn(2).getString()), der_of_text(query.getColumn(3).getString()),
                   query.getColumn(4).getString()};
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void pin(SQLite::Database &db, const std::string &host, uint16_t port, const PresentedCert &cert,
         const Der &signer) {
    try {
        SQLite::Statement insert(
            db,
            "INSERT OR REPLACE INTO known_hosts (host, port, fingerprint, subject, issuer, certificate, "
            "signer) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        insert.bind(1, host);
        insert.bind(2, int32_t(port));
        insert.bind(3, cert.fingerprint);
        insert.bind(4, cert.subject);
        insert.bind(5, cert.issuer);
        insert.bind(6, text_of_der(cert.chain.empty() ? Der{} : cert.chain.front()));
        insert.bind(7, text_of_der(signer));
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
                              "ALTER TABLE known_hosts ADD COLUMN signer_key TEXT NOT NULL DEFAULT ''",
                              "ALTER TABLE known_hosts ADD COLUMN certificate TEXT NOT NULL DEFAULT ''",
                              "ALTER TABLE known_hosts ADD COLUMN signer TEXT NOT NULL DEFAULT ''"}) {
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
    const Proof renewal = pinned ? renewal_proof(*pinned, host, cert) : std::nullopt;
    question.proven_renewal = renewal.has_value();
    question.request_id = NEXT_REQUEST_ID.fetch_add(1);

    switch (ask(prompt, question)) {
        case TrustChoice::TrustAlways:
            pin(*connection_, host, port, cert, renewal ? *renewal : signer_of(cert.chain));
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
