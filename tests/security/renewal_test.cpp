// When the pin store calls a changed certificate renewed: only when OpenSSL verifies it for the
// host under the certificate that signed the pinned one, over certificates made with the openssl
// tool as a site's authority makes them.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "peers/env_guard.h"
#include "peers/log_capture.h"
#include "peers/process.h"
#include "peers/site_certificates.h"
#include "security/base64.h"
#include "security/tofu.h"

namespace {

namespace fs = std::filesystem;
using security::tofu::CertChain;
using security::tofu::CertPrompt;
using security::tofu::PinStore;
using security::tofu::PresentedCert;
using security::tofu::TrustChoice;

// The issuer name as presented() passes it by default, without spaces around the equals sign. One
// case of the table pins the same name with spaces, to show that the texts need not be equal.
const std::string AUTHORITY = "CN=Throw-away test CA corp";
const std::string HOST = "127.0.0.1";

// A file that cannot be opened reads as an empty string, so a missing certificate shows up as a
// shorter chain and not as an error here.
std::string read(const fs::path &file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The order of `files` is the order of the chain: the server's own certificate goes first, then
// whatever is sent along with it.
CertChain chain(std::initializer_list<fs::path> files) {
    std::string pem;
    for (const auto &file : files) pem += read(file);
    return security::tofu::chain_from_pem(pem);
}

// A self-signed certificate of `subject` for the key of `key`, with `extension` (in openssl's
// syntax) when given, "<name>.crt" in `dir`.
fs::path certified(const fs::path &dir, const std::string &name, const std::string &subject,
                   const fs::path &key, const std::string &extension = {}) {
    const fs::path certificate = dir / (name + ".crt");
    std::vector<std::string> argv = {"openssl", "req",   "-x509", "-key", key.string(),        "-subj",
                                     subject,   "-days", "1",     "-out", certificate.string()};
    // The option and its value are two separate arguments, as no shell splits them.
    if (!extension.empty()) argv.insert(argv.end(), {"-addext", extension});
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so do not
    // compile in a function that returns one. A failed openssl run is recorded and the path is
    // returned all the same.
    EXPECT_EQ(peers::run(argv), 0);
    return certificate;
}

// As the callers hand it over: the fingerprint stands for the certificate's own.
PresentedCert presented(const std::string &fingerprint, CertChain sent, std::string issuer = AUTHORITY) {
    // Different labels, such as PINNED and NEW, make the store see a changed certificate; the
    // chain serves as the evidence for or against a renewal. The subject is the same throughout,
    // so it never tells two certificates apart.
    return {fingerprint, "O=Corp", std::move(issuer), std::move(sent)};
}

// The certificates are made once for the suite and handed out only as const, while each test opens
// its own store in its own temporary directory, so no pin carries over from one test to the next.
// The handlers from answer() collect in `asked_` the prompts the store raises.
class Renewal : public ::testing::Test {
protected:
    static void SetUpTestSuite() { made_ = new Made; }
    static void TearDownTestSuite() {
        delete made_;
        made_ = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // use `store_` without checking it again.
        store_ = PinStore::open(dir_.path() / security::tofu::PIN_STORE_FILE_NAME);
        ASSERT_TRUE(store_);
    }

    // What the user was asked about `shown` on `port`, where `pinned` was trusted before.
    CertPrompt asked_after(uint16_t port, const PresentedCert &pinned, const PresentedCert &shown,
                           const std::string &host = HOST) {
        // Trusting `pinned` may itself raise a prompt, which also lands in `asked_`. asked()
        // clears the list first, so the prompt returned is the one about `shown`.
        EXPECT_EQ(store_->verify(host, port, pinned, answer(TrustChoice::TrustAlways)), 1);
        return asked(host, port, shown);
    }
    // What the user was asked about `shown` on `port`; answered for this session only.
    CertPrompt asked(const std::string &host, uint16_t port, const PresentedCert &shown) {
        asked_.clear();
        // Accepting for the session leaves the pin as it was, which lets a test hold several
        // certificates against the same pin one after another.
        store_->verify(host, port, shown, answer(TrustChoice::AcceptForSession));
        EXPECT_EQ(asked_.size(), 1u);
        // The expectation above does not stop the function, and front() on an empty vector is
        // undefined, so a default prompt is returned when nobody was asked.
        return asked_.empty() ? CertPrompt{} : asked_.front();
    }
    // The handler captures the fixture and writes to its `asked_`, so it must not be called after
    // the test has ended.
    security::tofu::PromptHandler answer(TrustChoice choice) {
        return [this, choice](const CertPrompt &prompt) {
            asked_.push_back(prompt);
            return choice;
        };
    }

    // The site's certificates, and some of an intermediate authority of the site's (and of that
    // authority made again with another key).
    struct Made {
        // Must stay the first member: the later ones are initialised in order of declaration from
        // its path, and are destroyed before it.
        peers::TempDir dir;
        peers::SiteCertificates site{dir.path()};
        peers::ThrowAwayCa issuing = site.ca.subordinate(dir.path() / "issuing", "corp-issuing");
        // Both authorities carry the name corp-issuing, so their leaves name the same issuer and
        // only the key tells them apart. Separate directories keep the files of one from replacing
        // those of the other.
        peers::ThrowAwayCa rekeyed = site.ca.subordinate(dir.path() / "rekeyed", "corp-issuing");
        peers::ThrowAwayCa::Leaf under_issuing = peers::SiteCertificates::issue(issuing, "under-issuing");
        peers::ThrowAwayCa::Leaf renewed_under_issuing =
            peers::SiteCertificates::issue(issuing, "renewed-under-issuing");
        peers::ThrowAwayCa::Leaf under_rekeyed = peers::SiteCertificates::issue(rekeyed, "under-rekeyed");
        // The site authority's key under another name.
        fs::path renamed = certified(dir.path(), "renamed", "/CN=Throw-away test CA renamed",
                                     fs::path(site.ca.certificate()).replace_extension(".key"));
    };
    static const peers::SiteCertificates &site() { return made_->site; }
    static const Made &made() { return *made_; }

    static Made *made_;
    peers::TempDir dir_;
    std::unique_ptr<PinStore> store_;
    std::vector<CertPrompt> asked_;
};

Renewal::Made *Renewal::made_ = nullptr;

TEST_F(Renewal, OnlyACertificateThatVerifiesForTheHostUnderThePinnedSignerIsARenewal) {
    const peers::SiteCertificates &s = site();
    const PresentedCert pinned = presented("PINNED", chain({s.first.chain}));
    // Built without presented(), whose fixed subject would not do: subject and issuer are the same
    // here, so the pinned certificate is its own signer.
    const PresentedCert self_signed{"PINNED", AUTHORITY, AUTHORITY, chain({s.ca.certificate()})};
    const std::string issuing = "CN=Throw-away test CA corp-issuing";
    // Pinned from the whole chain, so the intermediate's certificate is on record. That is what
    // lets a renewed leaf sent alone be proven in one of the cases below.
    const PresentedCert under_issuing = presented("PINNED", chain({made().under_issuing.chain}), issuing);
    struct Case {
        const char *name;
        PresentedCert pinned, shown;
        bool renewal;
    };
    // The pinned side decides which signer is on record, the shown side which certificates can
    // help to prove the change. Neighbouring cases often differ in one thing only. With
    // `first_then` pinned, the renewed chain counts as a renewal but the renewed leaf alone does
    // not: the signer on record has lapsed, and only the authority's newer certificate, if sent,
    // can carry the proof.
    const Case cases[] = {
        {"renewed by the pinned certificate's authority", pinned, presented("NEW", chain({s.renewed.chain})),
         true},
        {"renewed, sent without the authority's certificate", pinned,
         presented("NEW", chain({s.renewed.certificate})), true},
        {"the same authority's certificate of another server", pinned,
         presented("NEW", chain({s.other_host.chain})), false},
        {"expired", pinned, presented("NEW", chain({s.expired.chain})), false},
        {"not yet valid", pinned, presented("NEW", chain({s.not_yet_valid.chain})), false},
        {"for clients only", pinned, presented("NEW", chain({s.client_only.chain})), false},
        {"a forged authority of the same name", pinned, presented("NEW", chain({s.forged.chain})), false},
        {"the forged certificate sent with the real authority's", pinned,
         presented("NEW", chain({s.forged.certificate, s.ca.certificate()})), false},
        {"an earlier certificate of the same authority", presented("PINNED", chain({s.renewed.chain})),
         presented("NEW", chain({s.first.chain})), false},
        {"by an intermediate authority that the pinned certificate's authority signed", pinned,
         presented("NEW", chain({made().under_issuing.chain}), issuing), false},
        {"the pinned issuer's name rendered otherwise by the library that pinned it",
         presented("PINNED", chain({s.first.chain}), "CN = Throw-away test CA corp"),
         presented("NEW", chain({s.renewed.chain})), true},
        {"nothing sent to prove it", pinned, presented("NEW", {}), false},
        {"renewed after the pinned authority's certificate lapsed, sent with the one it renewed it with",
         presented("PINNED", chain({s.first_then.chain})), presented("NEW", chain({s.renewed.chain})), true},
        {"renewed after the pinned authority's certificate lapsed, sent without the one it renewed it with",
         presented("PINNED", chain({s.first_then.chain})), presented("NEW", chain({s.renewed.certificate})),
         false},
        {"renewed, sent with the authority's lapsed certificate of before", pinned,
         presented("NEW", chain({s.renewed.certificate, s.ca_then.certificate()})), true},
        {"renewed, sent with the authority's key under another name before its own certificate", pinned,
         presented("NEW", chain({s.renewed.certificate, made().renamed, s.ca.certificate()})), true},
        {"renewed under the pinned certificate's intermediate authority, sent alone", under_issuing,
         presented("NEW", chain({made().renewed_under_issuing.certificate}), issuing), true},
        {"under the intermediate authority made again with another key", under_issuing,
         presented("NEW", chain({made().under_rekeyed.chain}), issuing), false},
        {"a self-signed certificate of the same name and another key",
         self_signed,
         {"NEW", AUTHORITY, AUTHORITY, chain({s.forger.certificate()})},
         false},
        {"pinned with nothing that showed its signer", presented("PINNED", chain({s.first.certificate})),
         presented("NEW", chain({s.renewed.chain})), false},
    };
    // Incremented before each use, so the first case runs on 5001 and the second on 5002. Pins are
    // kept by host and port; a shared port would let the pin of one case become the starting point
    // of the next.
    uint16_t port = 5000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CertPrompt prompt = asked_after(++port, c.pinned, c.shown);
        // Expected in every case, so that a false `proven_renewal` cannot come from the store
        // having seen no change at all.
        EXPECT_TRUE(prompt.changed);
        EXPECT_EQ(prompt.proven_renewal, c.renewal);
    }
    // The same certificates as in the first case of the table, which expects true; only the host
    // handed to the store differs.
    EXPECT_FALSE(
        asked_after(++port, pinned, presented("NEW", chain({s.renewed.chain})), "rdp.example").proven_renewal)
        << "renewed, but for the address, not for the name the server was reached by";
}

// A server that sends only its own certificate: the authority's is kept with the first pin and
// with every renewal proven under it, so that the next renewal is proven again.
TEST_F(Renewal, ARenewalKeepsTheSignerItWasProvenUnderForTheNextOne) {
    const peers::SiteCertificates &s = site();
    const PresentedCert first = presented("FIRST", chain({s.first.chain}));
    // This one and `third` are sent as bare leaves, so nothing but the signer kept with the pin
    // can prove them.
    const PresentedCert second = presented("SECOND", chain({s.renewed.certificate}));
    const PresentedCert third = presented("THIRD", chain({s.renewed_again.certificate}));
    const PresentedCert forged = presented("FORGED", chain({s.forged.chain}));
    EXPECT_TRUE(asked_after(3389, first, second).proven_renewal);
    peers::LogCapture log;
    // asked_after() accepted `second` for the session only, so FIRST is still pinned here. This
    // call replaces it, and the next question is then judged against SECOND.
    EXPECT_EQ(store_->verify(HOST, 3389, second, answer(TrustChoice::TrustAlways)), 1);
    EXPECT_TRUE(log.contains("info TOFU: user trusted changed certificate — pinned"));
    EXPECT_TRUE(asked(HOST, 3389, third).proven_renewal);
    EXPECT_EQ(store_->verify(HOST, 3389, third, answer(TrustChoice::TrustAlways)), 1);
    // The kept signer did issue this certificate, so the refusal rests on its being older than the
    // pinned one and not on who signed it.
    EXPECT_FALSE(asked(HOST, 3389, second).proven_renewal) << "the earlier one came back";
    EXPECT_FALSE(asked(HOST, 3389, forged).proven_renewal);
    // An unproven change can still be trusted: the user's choice decides, and `proven_renewal`
    // only informs it.
    EXPECT_EQ(store_->verify(HOST, 3389, forged, answer(TrustChoice::TrustAlways)), 1);
    // Trusting the forged one made its own authority the signer to expect.
    EXPECT_FALSE(asked(HOST, 3389, presented("RENEWED", chain({s.renewed_again.chain}))).proven_renewal);

    // The authority renewed its own certificate after the pinned signer lapsed: the renewed one is
    // kept in its place.
    const PresentedCert renewed = presented("SECOND", chain({s.renewed.chain}));
    // A new port, because the pin on 3389 now expects the forged authority. The signer on record
    // here is the lapsed certificate, and the chain of `renewed` brings the current one.
    EXPECT_TRUE(asked_after(3390, presented("FIRST", chain({s.first_then.chain})), renewed).proven_renewal);
    EXPECT_EQ(store_->verify(HOST, 3390, renewed, answer(TrustChoice::TrustAlways)), 1);
    // `third` comes without its authority, so this holds only if the previous call replaced the
    // lapsed signer with the current one. With the lapsed one still kept, it would fail like the
    // matching case of the table.
    EXPECT_TRUE(asked(HOST, 3390, third).proven_renewal);
}

// SSL_CERT_FILE stands for the system's store: OpenSSL reads it in place of the system's bundle.
TEST_F(Renewal, TheSystemsStoreVouchesForAChangeUnderTheHostsNameAndShowsASigner) {
    const peers::SiteCertificates &s = site();
    // Sent without the authority's certificate, and pinned while the system's store lacks it: no
    // signer is shown.
    const PresentedCert first = presented("FIRST", chain({s.first.certificate}));
    const PresentedCert renewed = presented("RENEWED", chain({s.renewed.certificate}));
    // Both names get a pin without a signer on port 1, so the two questions below differ only in
    // the host name.
    for (const char *host : {"127.0.0.1", "rdp.example"})
        EXPECT_EQ(store_->verify(host, 1, first, answer(TrustChoice::TrustAlways)), 1);
    {
        EnvGuard env;
        env.set("SSL_CERT_FILE", s.ca.certificate().string());
        // The pin has no signer and the server sends none, so the proof can come only from the
        // system's store.
        EXPECT_TRUE(asked(HOST, 1, renewed).proven_renewal);
        EXPECT_FALSE(asked("rdp.example", 1, renewed).proven_renewal)
            << "trusted, but not under the name it was reached by";
        // Port 2 pins the same bare leaf as port 1, but at a time when the system's store holds
        // the authority, so its signer can be found there and kept.
        EXPECT_EQ(store_->verify(HOST, 2, first, answer(TrustChoice::TrustAlways)), 1);
    }
    EXPECT_TRUE(asked(HOST, 2, renewed).proven_renewal) << "the store's authority was kept with the pin";
}

// Pins kept by earlier builds: with no signer at all, or with only the signer's public key.
TEST_F(Renewal, PinsOfEarlierBuildsAreReadAndProveWhatTheyCan) {
    const peers::SiteCertificates &s = site();
    // A directory of its own, since SetUp has already opened a store under the same file name
    // directly in `dir_`.
    const fs::path file = dir_.path() / "before" / security::tofu::PIN_STORE_FILE_NAME;
    fs::create_directories(file.parent_path());
    std::string authority_key;
    ASSERT_EQ(peers::run({"openssl", "x509", "-noout", "-pubkey", "-in", s.ca.certificate().string()},
                         &authority_key),
              0);
    // Removes the BEGIN and END lines and the line breaks of the PEM text, leaving the bare base64
    // of the public key on one line.
    authority_key = std::regex_replace(authority_key, std::regex("-----[^-]*-----|\n"), "");
    {
        // The block closes this connection before the store opens the file.
        SQLite::Database before(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        before.exec(
            "CREATE TABLE known_hosts (host TEXT NOT NULL, port INTEGER NOT NULL, fingerprint TEXT NOT NULL, "
            "subject TEXT NOT NULL DEFAULT '', issuer TEXT NOT NULL DEFAULT '', "
            "pinned_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), PRIMARY KEY (host, port))");
        before.exec("INSERT INTO known_hosts (host, port, fingerprint, subject, issuer) VALUES ('" + HOST +
                    "', 5900, 'PINNED', 'O=Corp', '" + AUTHORITY + "'), ('" + HOST +
                    "', 5901, 'PINNED', 'O=Corp', '" + AUTHORITY + "')");
        // SQLite adds a NOT NULL column to an existing table only with a default that is not null.
        // The empty default also leaves port 5900 without a key, and the update then gives one to
        // port 5901 alone.
        before.exec("ALTER TABLE known_hosts ADD COLUMN signer_key TEXT NOT NULL DEFAULT ''");
        before.exec("UPDATE known_hosts SET signer_key = '" + authority_key + "' WHERE port = 5901");
    }
    // The table has no `signer` column at this point, yet the SELECT near the end of the test
    // reads one, so the store has to bring the old table up to date itself.
    store_ = PinStore::open(file);
    ASSERT_TRUE(store_);
    // The handler would decline, so a result of 1 can come only from the old pin matching. The
    // empty `asked_` after the loop confirms that no question was raised.
    for (uint16_t port : {5900, 5901})
        EXPECT_EQ(store_->verify(HOST, port, presented("PINNED", chain({s.first.chain})),
                                 answer(TrustChoice::Decline)),
                  1)
            << "the pin of port " << port << " reads as before";
    EXPECT_TRUE(asked_.empty());
    const PresentedCert renewed = presented("RENEWED", chain({s.renewed.chain}));
    EXPECT_FALSE(asked(HOST, 5900, renewed).proven_renewal) << "no signer was kept";
    // A public key alone is not enough to verify under: a certificate holding that key has to be
    // found among those sent, and it must then verify the leaf. The two checks that follow take
    // away one of these conditions each, first the authority's certificate and then the leaf's
    // real signature.
    EXPECT_TRUE(asked(HOST, 5901, renewed).proven_renewal)
        << "the server sent the certificate of the kept key";
    EXPECT_FALSE(asked(HOST, 5901, presented("RENEWED", chain({s.renewed.certificate}))).proven_renewal)
        << "nothing sent holds the kept key";
    EXPECT_FALSE(asked(HOST, 5901, presented("FORGED", chain({s.forged.certificate, s.ca.certificate()})))
                     .proven_renewal);
    // Trusted again, the pin keeps its signer's certificate: the next renewal is proven without it.
    EXPECT_EQ(store_->verify(HOST, 5900, renewed, answer(TrustChoice::TrustAlways)), 1);
    // A second connection to the same file sees what the store has written, so the row that began
    // with neither key nor certificate can be checked directly.
    SQLite::Database check(file.string());
    EXPECT_NE(check.execAndGet("SELECT signer FROM known_hosts WHERE port = 5900").getString(), "");
    EXPECT_TRUE(asked(HOST, 5900, presented("AGAIN", chain({s.renewed_again.certificate}))).proven_renewal);
}

// `issuer.crt` with `issuer.key` signs a certificate of a new key, "<name>.crt" in `dir`.
fs::path signed_by(const fs::path &dir, const std::string &name, const fs::path &issuer,
                   const fs::path &key) {
    // A request is made first and then signed with the given certificate and key. The signing step
    // does not insist on an authority's certificate, which is what lets the test below produce
    // leaves signed by certificates that must not count as signers.
    const fs::path request = dir / (name + ".csr"), certificate = dir / (name + ".crt");
    EXPECT_EQ(peers::run({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt",
                          "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/O=Corp", "-keyout",
                          (dir / (name + ".key")).string(), "-out", request.string()}),
              0);
    EXPECT_EQ(peers::run({"openssl", "x509", "-req", "-in", request.string(), "-CA", issuer.string(),
                          "-CAkey", key.string(), "-days", "1", "-out", certificate.string()}),
              0);
    return certificate;
}

// Only a certificate that OpenSSL would verify another one under is its signer: an authority's, its
// key usage allowing it, its key identifier the one the certificate names.
TEST(CertChain, ACertificateThatIsNoAuthorityIsNoSigner) {
    peers::TempDir dir;
    const peers::ThrowAwayCa ca(dir.path());
    const auto server = ca.issue("server", "IP:127.0.0.1");
    const fs::path plain = dir.path() / "plain.crt", plain_key = dir.path() / "plain.key";
    ASSERT_EQ(
        peers::run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-subj", "/CN=plain", "-addext", "basicConstraints=CA:FALSE", "-days", "1",
                    "-keyout", plain_key.string(), "-out", plain.string()}),
        0);
    struct Case {
        const char *name;
        fs::path signer, key;
    };
    for (const Case &c :
         {Case{"a server's certificate, its key for signatures only", server.certificate, server.key},
          Case{"a certificate that is no authority's, its key usage not limited", plain, plain_key}}) {
        SCOPED_TRACE(c.name);
        // The leaf really is signed with the key of `c.signer` and names it as issuer, so only the
        // signer's own limits can rule it out. The stem keeps the files of the cases apart:
        // plain.crt gives plain-signed.crt.
        const CertChain sent =
            chain({signed_by(dir.path(), fs::path(c.signer).stem().string() + "-signed", c.signer, c.key),
                   c.signer});
        // Guards the check that follows: if a file had failed to read, the shorter chain would
        // also yield no signer and the test would pass for the wrong reason.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_TRUE(security::tofu::signer_of(sent).empty());
    }
    // Made with the authority's own key and name, so issuer name and signature both fit the
    // server's certificate, and the key identifier is the only thing left to refuse it by.
    const fs::path other_identifier = certified(dir.path(), "other-identifier", "/CN=Throw-away test CA ca",
                                                dir.path() / "ca.key", "subjectKeyIdentifier=0102030405");
    EXPECT_TRUE(security::tofu::signer_of(chain({server.certificate, other_identifier})).empty())
        << "the authority's name and key under another key identifier than the certificate names";
}

TEST(CertChain, PemIsReadInOrderEachCertificateOnceAndTheSignerFound) {
    peers::TempDir dir;
    const peers::ThrowAwayCa ca(dir.path());
    const auto leaf = ca.issue("server", "IP:127.0.0.1");
    // Three files go in and two certificates come out: the repeated leaf is dropped and the
    // authority moves up to second place.
    const CertChain sent = chain({leaf.certificate, leaf.certificate, ca.certificate()});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent, chain({leaf.chain}));
    EXPECT_EQ(sent.front(), chain({leaf.certificate}).front());
    EXPECT_TRUE(security::tofu::chain_from_pem("not a certificate").empty());
    const auto authority = chain({ca.certificate()}).front();
    EXPECT_EQ(security::tofu::signer_of(sent), authority);
    EXPECT_EQ(security::tofu::signer_of({authority}), authority) << "a self-signed certificate signed itself";
    // From here on, no signer to be found, an empty chain, bytes that are no certificate and a key
    // that is not base64 each give an empty result and not an error.
    EXPECT_TRUE(security::tofu::signer_of(chain({leaf.certificate})).empty());
    EXPECT_TRUE(security::tofu::signer_of({}).empty());
    EXPECT_TRUE(security::tofu::signer_of({{0x30, 0x00}}).empty());
    EXPECT_TRUE(security::tofu::certificate_with_key(sent, "not base64").empty());
}

}  // namespace
