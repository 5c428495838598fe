/*
 * Checks the store of certificate pins, which are keyed by host and port: when a fingerprint
 * passes without a question, when the user is asked, and what each answer leaves pinned. The
 * fixture sends verify() through a handler that records its prompts, so a test can compare both
 * the decision and the questions. Decisions are plain ints: 1 for a certificate that is or becomes
 * pinned, 2 for acceptance without a pin, 0 for refusal. A refusal also leaves a text for its
 * endpoint, held outside the store object, so tests take it out before moving on.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "peers/log_capture.h"
#include "peers/process.h"
#include "security/tofu.h"

namespace {

namespace fs = std::filesystem;
using security::tofu::CertPrompt;
using security::tofu::PinStore;
using security::tofu::TrustChoice;

class PinStoreTest : public ::testing::Test {
protected:
    // The "data" directory does not exist yet, so every test also relies on open() creating the
    // missing parent.
    void SetUp() override {
        store_ = PinStore::open(file());
        ASSERT_TRUE(store_);
    }
    fs::path file() const { return dir_.path() / "data" / security::tofu::PIN_STORE_FILE_NAME; }

    // Answers every question with `answer` and records the questions.
    security::tofu::PromptHandler answering(TrustChoice answer) {
        // The handler appends to asked_ without a lock, so it suits only tests that verify from
        // one thread.
        return [this, answer](const CertPrompt &prompt) {
            asked_.push_back(prompt);
            return answer;
        };
    }
    int verify(const std::string &host, uint16_t port, const std::string &fingerprint, TrustChoice answer,
               const std::string &subject = "CN=host", const std::string &issuer = "CN=issuer") {
        return store_->verify(host, port, {fingerprint, subject, issuer}, answering(answer));
    }

    peers::TempDir dir_;
    // Declared after dir_ and therefore destroyed before it, so the database is closed while its
    // directory still exists.
    std::unique_ptr<PinStore> store_;
    std::vector<CertPrompt> asked_;
};

TEST_F(PinStoreTest, DecisionTable) {
    struct Case {
        const char *name;
        const char *pinned;  // nullptr: no pin
        const char *presented;
        TrustChoice answer;
        int decision;
        bool prompted;
        const char *pin_after;
    };
    // In the "changed, this session" row AA is pinned and BB presented: the answer gives 2, and AA
    // stays pinned, so BB would be asked about again. The last row shows that fingerprints are
    // compared exactly: "aa" and "AA" count as a change.
    const Case cases[] = {
        {"new, trusted", nullptr, "AA", TrustChoice::TrustAlways, 1, true, "AA"},
        {"new, this session", nullptr, "AA", TrustChoice::AcceptForSession, 2, true, nullptr},
        {"new, declined", nullptr, "AA", TrustChoice::Decline, 0, true, nullptr},
        {"same", "AA", "AA", TrustChoice::Decline, 1, false, "AA"},
        {"changed, trusted", "AA", "BB", TrustChoice::TrustAlways, 1, true, "BB"},
        {"changed, this session", "AA", "BB", TrustChoice::AcceptForSession, 2, true, "AA"},
        {"changed, declined", "AA", "BB", TrustChoice::Decline, 0, true, "AA"},
        {"case differs", "aa", "AA", TrustChoice::Decline, 0, true, "aa"},
    };
    uint16_t port = 3000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new port makes a fresh endpoint for each row, 3001 for the first to 3008 for the
        // eighth, so no row sees a pin left by an earlier one.
        ++port;
        if (c.pinned) {
            // The starting pin is made the way a user makes it, by trusting a first sight.
            ASSERT_EQ(verify("host.example", port, c.pinned, TrustChoice::TrustAlways), 1);
        }
        // Drops the prompt raised while pinning, so that the count below covers only the call
        // under test.
        asked_.clear();
        EXPECT_EQ(verify("host.example", port, c.presented, c.answer), c.decision);
        // This has to stop the test on a mismatch, because asked_[0] is read next.
        ASSERT_EQ(asked_.size(), c.prompted ? 1u : 0u);
        if (c.prompted) {
            EXPECT_EQ(asked_[0].changed, c.pinned != nullptr);
            EXPECT_EQ(asked_[0].fingerprint, c.presented);
            EXPECT_EQ(asked_[0].port, port);
        }
        auto rejection = security::tofu::take_last_rejection_for_host("host.example", port);
        if (c.decision == 0)
            EXPECT_EQ(rejection,
                      "Connection cancelled: the certificate presented by host.example was not trusted.");
        else
            EXPECT_FALSE(rejection);
        EXPECT_FALSE(security::tofu::take_last_rejection_for_host("host.example", port))
            << "a take removes the text";

        asked_.clear();
        // The probe declines whatever it is asked, so 1 can only come from a stored pin that
        // matches without a question. After "changed, trusted" it presents BB and gets 1.
        int again =
            verify("host.example", port, c.pin_after ? c.pin_after : "never-seen", TrustChoice::Decline);
        EXPECT_EQ(again, c.pin_after ? 1 : 0) << "what the answer left pinned";
        // A probe that was refused has stored another text, which would otherwise outlive this
        // row.
        security::tofu::take_last_rejection_for_host("host.example", port);
    }
}

TEST_F(PinStoreTest, EndpointsArePinnedIndependently) {
    ASSERT_EQ(verify("h", 1, "ONE", TrustChoice::TrustAlways), 1);
    ASSERT_EQ(verify("h", 2, "TWO", TrustChoice::TrustAlways), 1);
    // The host is compared with its case. If "H" and "h" shared an entry, this would replace the
    // pin ONE and the check of "h" port 1 below would be refused.
    ASSERT_EQ(verify("H", 1, "UPPER", TrustChoice::TrustAlways), 1);
    asked_.clear();
    EXPECT_EQ(verify("h", 1, "ONE", TrustChoice::Decline), 1);
    EXPECT_EQ(verify("h", 2, "TWO", TrustChoice::Decline), 1);
    EXPECT_EQ(verify("H", 1, "UPPER", TrustChoice::Decline), 1);
    EXPECT_TRUE(asked_.empty());
    // ONE is the right fingerprint for port 1 but a changed one for port 2, so it raises a
    // question, and that is declined.
    EXPECT_EQ(verify("h", 2, "ONE", TrustChoice::Decline), 0);
    security::tofu::take_last_rejection_for_host("h", 2);
}

TEST_F(PinStoreTest, PinsSurviveReopening) {
    ASSERT_EQ(verify("vnc.example", 5900, "FP", TrustChoice::TrustAlways), 1);
    // The first store is closed before the second is opened, so the pin can only come from the
    // file.
    store_.reset();
    store_ = PinStore::open(file());
    ASSERT_TRUE(store_);
    asked_.clear();
    EXPECT_EQ(verify("vnc.example", 5900, "FP", TrustChoice::Decline), 1);
    EXPECT_TRUE(asked_.empty());
}

TEST_F(PinStoreTest, NoHandlerOrAFailingHandlerDeclines) {
    // An empty handler means nobody can be asked, which counts as a refusal and leaves the same
    // text as a declined prompt.
    EXPECT_EQ(store_->verify("x.example", 443, {"FP", "", ""}, {}), 0);
    EXPECT_EQ(security::tofu::take_last_rejection_for_host("x.example", 443),
              "Connection cancelled: the certificate presented by x.example was not trusted.");
    // The exception must stay inside verify(): the caller gets 0 as for a refusal.
    auto throwing = [](const CertPrompt &) -> TrustChoice { throw std::runtime_error("dialog gone"); };
    EXPECT_EQ(store_->verify("x.example", 443, {"FP", "", ""}, throwing), 0);
    security::tofu::take_last_rejection_for_host("x.example", 443);
}

TEST_F(PinStoreTest, SimultaneousQuestionsAreAskedOneAtATime) {
    std::atomic<int> open_questions{0};
    std::atomic<int> most_open{0};
    std::atomic<int> asked{0};
    std::mutex ids_mutex;
    std::set<uint64_t> request_ids;
    // Each question stays open for 150 ms, long enough for the other threads to arrive. If
    // verify() let two handlers run together, open_questions would reach 2 and most_open would
    // keep it.
    auto slow_trust = [&](const CertPrompt &prompt) {
        int now = ++open_questions;
        most_open = std::max(most_open.load(), now);
        ++asked;
        {
            // The set needs its own lock, since the test cannot lean on the one-at-a-time
            // behaviour it is there to prove.
            std::lock_guard lock(ids_mutex);
            request_ids.insert(prompt.request_id);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        --open_questions;
        return TrustChoice::TrustAlways;
    };
    std::vector<std::thread> threads;
    // Starting at -1, which is no decision, exposes a call that never stored its result. Each
    // thread writes only its own element, so no lock is needed.
    std::vector<int> decisions(4, -1);
    // Two threads present the same new certificate, two others other endpoints.
    const std::pair<std::string, uint16_t> endpoints[] = {{"same", 1}, {"same", 1}, {"a", 2}, {"b", 3}};
    for (size_t i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            decisions[i] =
                store_->verify(endpoints[i].first, endpoints[i].second, {"FP", "", ""}, slow_trust);
        });
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(most_open.load(), 1);
    // Four calls over three endpoints give three questions. Whichever "same" thread comes second
    // must look up the pin again after its wait, or it would ask a fourth time.
    EXPECT_EQ(asked.load(), 3) << "the second look at the same endpoint sees the first answer's pin";
    EXPECT_EQ(request_ids.size(), 3u);
    EXPECT_EQ(decisions, (std::vector<int>{1, 1, 1, 1}));
}

TEST(PinStoreFile, DamagedFileIsMovedAsideAndAFreshStoreCreated) {
    peers::TempDir dir;
    const fs::path file = dir.path() / security::tofu::PIN_STORE_FILE_NAME;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // open() reads them.
    std::ofstream(file) << "definitely not SQLite";
    peers::LogCapture log;
    auto store = PinStore::open(file);
    ASSERT_TRUE(store);
    EXPECT_TRUE(log.contains("error TOFU store at " + file.string() + " appears corrupt ("));
    bool moved = false;
    // The rest of the new name is not fixed, so the scan matches only its prefix.
    for (const auto &entry : fs::directory_iterator(dir.path()))
        moved |= entry.path().filename().string().starts_with("known_hosts.db.corrupt-");
    EXPECT_TRUE(moved);
    int asked = 0;
    auto count = [&](const CertPrompt &) {
        ++asked;
        return TrustChoice::AcceptForSession;
    };
    // The replacement store must work as an empty one: it asks once, and a session answer gives 2.
    EXPECT_EQ(store->verify("h", 1, {"FP", "", ""}, count), 2);
    EXPECT_EQ(asked, 1);
}

TEST(PinStoreFile, OlderStoreGainsSubjectAndIssuer) {
    peers::TempDir dir;
    const fs::path file = dir.path() / security::tofu::PIN_STORE_FILE_NAME;
    {
        // Builds a table without subject and issuer columns. The inner scope closes this
        // connection before the store opens the file.
        SQLite::Database old(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        old.exec(
            "CREATE TABLE known_hosts (host TEXT NOT NULL, port INTEGER NOT NULL, fingerprint TEXT NOT NULL, "
            "pinned_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), PRIMARY KEY (host, port))");
        old.exec("INSERT INTO known_hosts (host, port, fingerprint) VALUES ('old.example', 3389, 'OLDFP')");
    }
    auto store = PinStore::open(file);
    ASSERT_TRUE(store);
    std::vector<CertPrompt> asked;
    auto record = [&](const CertPrompt &prompt) {
        asked.push_back(prompt);
        return TrustChoice::TrustAlways;
    };
    // The old pin still matches silently after the upgrade. The next call presents a changed
    // certificate, and trusting it writes the added columns.
    EXPECT_EQ(store->verify("old.example", 3389, {"OLDFP", "", ""}, record), 1);
    EXPECT_EQ(store->verify("old.example", 3389, {"NEWFP", "CN=s", "CN=i"}, record), 1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].changed);
    // Reads the row through a second connection, so the check rests on what was committed to the
    // file.
    SQLite::Database check(file.string());
    EXPECT_EQ(check.execAndGet("SELECT issuer FROM known_hosts WHERE host = 'old.example'").getString(),
              "CN=i");
}

TEST(PinStoreFile, UnusableDirectoryMeansNoStore) {
    peers::TempDir dir;
    // A regular file stands where the path needs a directory, so it cannot be created. open()
    // reports this with an empty pointer.
    std::ofstream(dir.path() / "file") << "x";
    EXPECT_FALSE(PinStore::open(dir.path() / "file" / security::tofu::PIN_STORE_FILE_NAME));
}

// The process-wide store and prompt handler: one test, since both live for the whole process.
TEST(ProcessPinStore, UsesTheDataDirectoryAndTheFirstPromptHandler) {
    peers::TempDir dir;
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    // The data home is already set at this point, because the process-wide store may be opened by
    // the first call that needs it.
    int first_asked = 0;
    security::tofu::set_prompt_handler([&](const CertPrompt &) {
        ++first_asked;
        return TrustChoice::TrustAlways;
    });
    // The second registration must have no effect. If this handler were used, the first call below
    // would be declined and return 0.
    security::tofu::set_prompt_handler([](const CertPrompt &) { return TrustChoice::Decline; });

    EXPECT_EQ(security::tofu::verify_or_pin("p.example", 3389, {"FP", "CN=p", "CN=ca"}), 1);
    // Answered from the pin made by the call before, which is why the handler has run only once.
    EXPECT_EQ(security::tofu::verify_or_pin("p.example", 3389, {"FP", "CN=p", "CN=ca"}), 1);
    EXPECT_EQ(first_asked, 1);
    EXPECT_TRUE(fs::exists(dir.path() / "quintaris" / security::tofu::PIN_STORE_FILE_NAME));
}

}  // namespace
