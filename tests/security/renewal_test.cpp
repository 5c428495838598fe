// When the pin store calls a changed certificate renewed: only on a proof, over certificates made
// with the openssl tool as servers present them.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "peers/env_guard.h"
#include "peers/log_capture.h"
#include "peers/process.h"
#include "peers/throw_away_ca.h"
#include "security/tofu.h"

namespace {

namespace fs = std::filesystem;
using security::tofu::CertChain;
using security::tofu::CertPrompt;
using security::tofu::PinStore;
using security::tofu::PresentedCert;
using security::tofu::TrustChoice;

const std::string AUTHORITY = "CN=Throw-away test CA corp";

std::string read(const fs::path &file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

CertChain chain(std::initializer_list<fs::path> files) {
    std::string pem;
    for (const auto &file : files) pem += read(file);
    return security::tofu::chain_from_pem(pem);
}

fs::path made(const fs::path &dir) {
    fs::create_directories(dir);
    return dir;
}

// An authority, a forger's authority of the same name (another key), and what each signed.
class Renewal : public ::testing::Test {
protected:
    static void SetUpTestSuite() { made_ = new Made; }
    static void TearDownTestSuite() {
        delete made_;
        made_ = nullptr;
    }
    void SetUp() override {
        store_ = PinStore::open(dir_.path() / security::tofu::PIN_STORE_FILE_NAME);
        ASSERT_TRUE(store_);
    }

    // What the user was asked about `presented` on `port`, where `pinned` was trusted before.
    CertPrompt asked_after(uint16_t port, const PresentedCert &pinned, const PresentedCert &presented,
                           const std::string &host = "rdp.example") {
        EXPECT_EQ(store_->verify(host, port, pinned, answer(TrustChoice::TrustAlways)), 1);
        asked_.clear();
        store_->verify(host, port, presented, answer(TrustChoice::AcceptForSession));
        EXPECT_EQ(asked_.size(), 1u);
        return asked_.empty() ? CertPrompt{} : asked_.front();
    }
    security::tofu::PromptHandler answer(TrustChoice choice) {
        return [this, choice](const CertPrompt &prompt) {
            asked_.push_back(prompt);
            return choice;
        };
    }

    struct Made {
        peers::TempDir dir;
        peers::ThrowAwayCa ca{made(dir.path() / "ca"), "corp"};
        peers::ThrowAwayCa forger{made(dir.path() / "forger"), "corp"};
        peers::ThrowAwayCa::Leaf leaf = ca.issue("rdp", "IP:127.0.0.1");
        peers::ThrowAwayCa::Leaf renewed = ca.issue("rdp", "IP:127.0.0.1", "rdp-renewed");
        peers::ThrowAwayCa::Leaf other = ca.issue("other", "IP:127.0.0.1");
        peers::ThrowAwayCa::Leaf forged = forger.issue("rdp", "IP:127.0.0.1");
        fs::path ca_again = ca.reissued("corp-again.crt");
    };
    static const Made &certificates() { return *made_; }

    static Made *made_;
    peers::TempDir dir_;
    std::unique_ptr<PinStore> store_;
    std::vector<CertPrompt> asked_;
};

Renewal::Made *Renewal::made_ = nullptr;

TEST_F(Renewal, OnlyAProvenSignerMakesAChangeARenewal) {
    const Made &m = certificates();
    const auto leaf = [&](const std::string &fingerprint, CertChain sent, std::string subject = "CN=rdp",
                          std::string issuer = AUTHORITY) {
        return PresentedCert{fingerprint, std::move(subject), std::move(issuer), std::move(sent)};
    };
    const PresentedCert pinned = leaf("PINNED", chain({m.leaf.chain}));
    const PresentedCert self_signed = leaf("PINNED", chain({m.ca.certificate()}), AUTHORITY);
    struct Case {
        const char *name;
        PresentedCert pinned, presented;
        bool renewal;
    };
    const Case cases[] = {
        {"renewed by the pinned certificate's authority", pinned, leaf("NEW", chain({m.renewed.chain})),
         true},
        {"renewed, sent without the authority's certificate", pinned,
         leaf("NEW", chain({m.renewed.certificate})), true},
        {"a forged authority of the same name", pinned, leaf("NEW", chain({m.forged.chain})), false},
        {"the forged certificate sent with the real authority's", pinned,
         leaf("NEW", chain({m.forged.certificate, m.ca.certificate()})), false},
        {"the same authority's certificate of another server", pinned,
         leaf("NEW", chain({m.other.chain}), "CN=other"), false},
        {"the same authority named otherwise", pinned,
         leaf("NEW", chain({m.renewed.chain}), "CN=rdp", "CN=x"), false},
        {"nothing sent to prove it", pinned, leaf("NEW", {}), false},
        {"no issuer named, now or then", leaf("PINNED", chain({m.leaf.chain}), "CN=rdp", ""),
         leaf("NEW", chain({m.renewed.chain}), "CN=rdp", ""), false},
        {"a self-signed certificate renewed with its key", self_signed,
         leaf("NEW", chain({m.ca_again}), AUTHORITY), true},
        {"a self-signed certificate of the same name and another key", self_signed,
         leaf("NEW", chain({m.forger.certificate()}), AUTHORITY), false},
        {"pinned with nothing that showed its signer", leaf("PINNED", chain({m.leaf.certificate})),
         leaf("NEW", chain({m.renewed.chain})), false},
    };
    uint16_t port = 5000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CertPrompt prompt = asked_after(++port, c.pinned, c.presented);
        EXPECT_TRUE(prompt.changed);
        EXPECT_EQ(prompt.issuer_matches_previous, c.renewal);
    }
}

TEST_F(Renewal, TheTrustedRenewalIsPinnedWithItsSignerForTheNextOne) {
    const Made &m = certificates();
    const PresentedCert first{"FIRST", "CN=rdp", AUTHORITY, chain({m.leaf.chain})};
    const PresentedCert second{"SECOND", "CN=rdp", AUTHORITY, chain({m.renewed.chain})};
    const PresentedCert forged{"FORGED", "CN=rdp", AUTHORITY, chain({m.forged.chain})};
    EXPECT_TRUE(asked_after(3389, first, second).issuer_matches_previous);
    peers::LogCapture log;
    EXPECT_EQ(store_->verify("rdp.example", 3389, second, answer(TrustChoice::TrustAlways)), 1);
    EXPECT_TRUE(log.contains("info TOFU: user trusted changed certificate — pinned"));
    asked_.clear();
    EXPECT_EQ(store_->verify("rdp.example", 3389, forged, answer(TrustChoice::TrustAlways)), 1);
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_FALSE(asked_[0].issuer_matches_previous);
    // Trusting the forged one made its own authority the signer to expect.
    asked_.clear();
    store_->verify("rdp.example", 3389, first, answer(TrustChoice::Decline));
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_FALSE(asked_[0].issuer_matches_previous);
    security::tofu::take_last_rejection_for_host("rdp.example", 3389);
}

// SSL_CERT_FILE stands for the system's store: OpenSSL reads it in place of the system's bundle.
TEST_F(Renewal, TheSystemsStoreVouchesForAChangeUnderTheHostsNameAndShowsASigner) {
    const Made &m = certificates();
    const PresentedCert forged{"FORGED", "CN=rdp", AUTHORITY, chain({m.forged.chain})};
    const PresentedCert other{"OTHER", "CN=other", AUTHORITY, chain({m.other.certificate})};
    {
        EnvGuard env;
        env.set("SSL_CERT_FILE", m.ca.certificate().string());
        // The pinned certificate proves nothing, but the store trusts the new one for the address.
        EXPECT_TRUE(asked_after(1, forged, other, "127.0.0.1").issuer_matches_previous);
        EXPECT_FALSE(asked_after(2, forged, other, "rdp.example").issuer_matches_previous)
            << "trusted, but not under the name it was reached by";
        // A certificate sent without its authority's, pinned while the store holds the authority.
        EXPECT_EQ(store_->verify("rdp.example", 3, {"LEAF", "CN=rdp", AUTHORITY, chain({m.leaf.certificate})},
                                 answer(TrustChoice::TrustAlways)),
                  1);
    }
    asked_.clear();
    store_->verify("rdp.example", 3, {"RENEWED", "CN=rdp", AUTHORITY, chain({m.renewed.certificate})},
                   answer(TrustChoice::AcceptForSession));
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_TRUE(asked_[0].issuer_matches_previous) << "the authority's key was kept with the pin";
}

TEST_F(Renewal, APinFromBeforeSignersWereKeptShowsItsNextChangeAsChanged) {
    const Made &m = certificates();
    const fs::path file = dir_.path() / "before" / security::tofu::PIN_STORE_FILE_NAME;
    fs::create_directories(file.parent_path());
    {
        SQLite::Database before(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        before.exec(
            "CREATE TABLE known_hosts (host TEXT NOT NULL, port INTEGER NOT NULL, fingerprint TEXT NOT NULL, "
            "subject TEXT NOT NULL DEFAULT '', issuer TEXT NOT NULL DEFAULT '', "
            "pinned_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), PRIMARY KEY (host, port))");
        before.exec(
            "INSERT INTO known_hosts (host, port, fingerprint, subject, issuer) VALUES "
            "('vnc.example', 5900, 'PINNED', 'CN=rdp', '" +
            AUTHORITY + "')");
    }
    store_ = PinStore::open(file);
    ASSERT_TRUE(store_);
    EXPECT_EQ(store_->verify("vnc.example", 5900, {"PINNED", "CN=rdp", AUTHORITY, chain({m.leaf.chain})},
                             answer(TrustChoice::Decline)),
              1)
        << "the pin reads as before";
    EXPECT_TRUE(asked_.empty());
    const PresentedCert renewed{"RENEWED", "CN=rdp", AUTHORITY, chain({m.renewed.chain})};
    EXPECT_EQ(store_->verify("vnc.example", 5900, renewed, answer(TrustChoice::TrustAlways)), 1);
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_TRUE(asked_[0].changed);
    EXPECT_FALSE(asked_[0].issuer_matches_previous);
    SQLite::Database check(file.string());
    EXPECT_NE(check.execAndGet("SELECT signer_key FROM known_hosts WHERE port = 5900").getString(), "")
        << "the new pin keeps its signer";
}

TEST(CertChain, PemIsReadInOrderEachCertificateOnce) {
    peers::TempDir dir;
    const peers::ThrowAwayCa ca(dir.path());
    const auto leaf = ca.issue("server", "IP:127.0.0.1");
    const CertChain sent = chain({leaf.certificate, leaf.certificate, ca.certificate()});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent, chain({leaf.chain}));
    EXPECT_EQ(sent.front(), chain({leaf.certificate}).front());
    EXPECT_TRUE(security::tofu::chain_from_pem("not a certificate").empty());
    EXPECT_EQ(security::tofu::signer_key({}), "");
    EXPECT_EQ(security::tofu::signer_key({{0x30, 0x00}}), "");
    EXPECT_FALSE(security::tofu::signed_by(sent, "not base64"));
    EXPECT_EQ(security::tofu::signer_key(sent), security::tofu::signer_key(chain({ca.certificate()})))
        << "the authority's own key signed both";
}

}  // namespace
