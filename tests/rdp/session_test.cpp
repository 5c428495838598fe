// End-to-end sessions against FreeRDP's shadow server on a private Xvfb display.
#include "certificate_prompts.h"
#include "common/active_tab.h"
#include "common/log.h"
#include "peers/process_counts.h"
#include "peers/rdp_shadow.h"
#include "peers/wait.h"
#include "rdp/callbacks.h"
#include "rdp/client.h"
#include "rdp/drive/policy.h"
#include "rdp/session_record.h"
#include "security/tofu.h"
#include "unconnected_session.h"

#include <freerdp/scancode.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using peers::scaled_for_sanitizers;
using rdp::client::SessionConfig;
using rdp::client::SessionEnd;
using rdp::client::SessionOutcome;

// From the connect to its first picture, or to a colour served: seconds, but a minute and more
// under ThreadSanitizer on a busy machine.
constexpr auto PICTURE_ARRIVES = 90s;

// What the sinks of one session received.
struct Received {
    // Guards the fields below, which the sink writes while the test's thread reads them. It is not
    // recursive, so code that already holds it must not call describe() or wait_for().
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint8_t> frame;  // packed BGRX of the latest frame
    uint32_t width = 0, height = 0;
    // Counts updates, not distinct pictures, so a test can tell that something new arrived even
    // when it looks the same.
    size_t frames = 0;

    // The sink keeps a pointer to this object, so a Received must outlive its session. The tests
    // declare it before the Running, which is then destroyed first and waits for the session's
    // thread.
    rdp::FrameSink frame_sink() {
        return [this](const rdp::FrameUpdate &update) {
            std::lock_guard lock(mutex);
            frame.resize(size_t(update.width) * update.height * 4);
            // Rows are copied one at a time because the stride may be larger than the width times
            // four; the stored copy has no gaps, so its rows are exactly width * 4 bytes apart.
            for (uint32_t row = 0; row < update.height; ++row)
                std::copy_n(update.bytes.data() + size_t(row) * update.stride, size_t(update.width) * 4,
                            frame.data() + size_t(row) * update.width * 4);
            width = update.width;
            height = update.height;
            ++frames;
            changed.notify_all();
        };
    }
    // Pointer shapes are dropped, since no test here looks at them.
    rdp::PointerSink pointer_sink() {
        return [](const std::optional<rdp::PointerShape> &) {};
    }
    // The latest frame is 1024x768 with about this colour at (x, y): the pipeline's video codec is
    // lossy, so a colour arrives within a few steps of the served one. Called with the mutex held.
    bool shows(uint32_t x, uint32_t y, uint32_t rgb) const {
        // 1024x768 is the size start() asks for. The check also covers the time before the first
        // frame, when the buffer is empty and must not be indexed.
        if (width != 1024 || height != 768) return false;
        // For the point 512,384 the offset is (384 * 1024 + 512) * 4 = 1574912.
        const uint8_t *pixel = frame.data() + (size_t(y) * width + x) * 4;
        auto near = [](uint8_t value, uint32_t expected) {
            // The mask keeps one channel of the shifted colour: 0x336699 >> 8 is 0x3366, which
            // leaves 0x66 for green. A difference of up to 8 passes.
            return std::abs(int(value) - int(expected & 0xFF)) <= 8;
        };
        // The bytes lie in the order blue, green, red, so red is compared with index 2 and blue
        // with index 0.
        return near(pixel[2], rgb >> 16) && near(pixel[1], rgb >> 8) && near(pixel[0], rgb);
    }
    // Takes the mutex itself, so it belongs in failure messages, which are built after wait_for()
    // has returned and released it.
    std::string describe() {
        std::lock_guard lock(mutex);
        if (frame.empty()) return "no frame (" + std::to_string(frames) + " frames)";
        const uint8_t *centre = frame.data() + (size_t(height / 2) * width + width / 2) * 4;
        char text[128];
        std::snprintf(text, sizeof text, "%ux%u, %zu frames, centre %02x%02x%02x filler %02x", width, height,
                      frames, centre[2], centre[1], centre[0], centre[3]);
        return text;
    }
    // Returns as soon as the predicate holds, or its last answer when the time runs out. The
    // predicate is tested before the first wait, so a frame that arrived earlier counts, and it
    // runs with the mutex held.
    template <class Predicate>
    bool wait_for(std::chrono::milliseconds timeout, Predicate predicate) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return predicate(*this); });
    }
};

class ShadowSession : public ::testing::Test {
protected:
    void SetUp() override {
        // A new home for each test means no pinned certificate or user policy is left from an
        // earlier one. It has to be in place before the calls below derive paths from it.
        home_ = std::make_unique<peers::TempDir>();
        peers::use_home(home_->path());
        // The named file is not created, so the policy of the machine that runs the tests has no
        // influence.
        rdp::drive::set_system_policy_file(home_->path() / "no-system-policy.toml");
        rdp::ffi::init_bundled_addins((home_->path() / "addins").string());
        // The recorded prompts and the prepared answer are shared by the whole process and would
        // otherwise carry over from the previous test.
        certificate_prompts().reset();
        common::log::init();
    }

    SessionConfig config_for(const peers::RdpShadow &shadow, std::string password) {
        SessionConfig config;
        config.address = "127.0.0.1";
        // The port is chosen when the server starts, and the configuration takes it as text.
        config.port_text = std::to_string(shadow.port());
        config.user_name = shadow.options().user;
        config.password = std::move(password);
        config.security_mode = rdp::client::SECURITY_NLA;
        return config;
    }

    // Runs a session on its own thread, as the session controller does.
    struct Running {
        Running() = default;
        // Declaring a destructor suppresses the implicit move, which start() needs to hand its
        // result on, as a future cannot be copied. A moved-from Running holds a null session, so
        // its destructor stops nothing.
        Running(Running &&) = default;
        // A failed assertion must not leave the session running while the future waits for it.
        ~Running() {
            // This body runs before the members are destroyed. The future comes from std::async
            // and its destructor blocks until the session's thread ends, so the stop has to be
            // requested first.
            if (session) session->request_stop();
        }
        std::shared_ptr<rdp::SessionRecord> session;
        std::future<SessionOutcome> outcome;
    };

    // As the connect handler does: the new tab is in front unless `in_front` says otherwise.
    Running start(SessionConfig config, uint32_t tab, Received &received, bool in_front = true) {
        Running running;
        running.session = std::make_shared<rdp::SessionRecord>(
            tab, rdp::RequestedView{1024, 768, 1, 100}, received.frame_sink(), received.pointer_sink());
        // The tab is put in front before the thread starts, so the session finds itself active
        // from its first step.
        if (in_front) rdp::activate_tab(tab, running.session);
        // std::launch::async forces a separate thread; a deferred call would not start until
        // someone asked for the result. The lambda holds its own reference to the session, so the
        // record lives as long as the run.
        running.outcome =
            std::async(std::launch::async, [config = std::move(config), session = running.session]() mutable {
                return rdp::client::run_session(std::move(config), *session);
            });
        return running;
    }

    // A member of the fixture, so it is destroyed after the locals of the test body, by which time
    // their sessions have ended.
    std::unique_ptr<peers::TempDir> home_;
};

TEST_F(ShadowSession, NlaSessionDeliversFramesAndInputThenEndsOnStop) {
    peers::RdpShadow shadow;
    Received received;
    auto running = start(config_for(shadow, "password"), 11, received);

    ASSERT_TRUE(received.wait_for(PICTURE_ARRIVES, [](Received &r) { return r.frames > 0; }))
        << "no frame arrived";
    // The colour is changed only after a first frame, so its arrival shows that later updates come
    // through and not just the initial picture.
    ASSERT_TRUE(shadow.set_background("#336699"));
    ASSERT_TRUE(received.wait_for(PICTURE_ARRIVES, [](Received &r) { return r.shows(512, 384, 0x336699); }))
        << "the served display's colour never arrived: " << received.describe();
    {
        std::lock_guard lock(received.mutex);
        EXPECT_EQ(received.frame[3], 0xFF) << "the filler byte must read as opaque";
    }
    EXPECT_EQ(common::active_tab_id(), 11);
    EXPECT_NE(rdp::active_instance(), nullptr);
    {
        // The prompt handler fills this list while the session runs, hence the lock. With an empty
        // home the certificate is unknown rather than changed.
        std::lock_guard lock(certificate_prompts().mutex);
        ASSERT_FALSE(certificate_prompts().prompts.empty())
            << "the first-use certificate never reached the prompt handler";
        EXPECT_EQ(certificate_prompts().prompts.front().host, "127.0.0.1");
        EXPECT_EQ(certificate_prompts().prompts.front().port, shadow.port());
        EXPECT_FALSE(certificate_prompts().prompts.front().fingerprint.empty());
        EXPECT_FALSE(certificate_prompts().prompts.front().changed);
    }

    // The move is repeated until the server reports the position, for at most 50 tries of 100 ms,
    // because being queued does not say when the event takes effect.
    bool moved = false;
    for (int attempt = 0; attempt < 50 && !moved; ++attempt) {
        ASSERT_EQ(running.session->input().try_send({rdp::RdpInputEvent::Mouse{0x0800, 300, 200}}),
                  rdp::SendResult::Queued);
        std::this_thread::sleep_for(100ms);
        moved = shadow.mouse_location() == std::pair{300, 200};
    }
    EXPECT_TRUE(moved) << "the served display never saw the pointer move";

    // The wait below tolerates 5 seconds so that an outcome can still be fetched, while the
    // measured time is held to the stricter 2 seconds; both are stretched under sanitizers.
    auto stopped_at = std::chrono::steady_clock::now();
    running.session->request_stop();
    ASSERT_EQ(running.outcome.wait_for(scaled_for_sanitizers(5s)), std::future_status::ready)
        << "the session did not end on its stop flag";
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, scaled_for_sanitizers(2s));
    SessionOutcome outcome = running.outcome.get();
    EXPECT_EQ(outcome.end, SessionEnd::Ended);
    // Tab 11 is still in the slot at this point, so the null active instance comes from the
    // session's own end and not from the tab being deactivated.
    EXPECT_EQ(running.session->instance(), nullptr);
    EXPECT_EQ(rdp::active_instance(), nullptr);
    EXPECT_EQ(running.session->input().try_send({rdp::RdpInputEvent::Keyboard{RDP_SCANCODE_KEY_A, true}}),
              rdp::SendResult::Disconnected);
    common::deactivate_input();
}

TEST_F(ShadowSession, RepeatedSessionsReleaseThreadsDescriptorsAndRegistrations) {
    peers::RdpShadow shadow;
    // One session first, so that process-wide one-time set-up is not counted.
    auto cycle = [&](uint32_t tab) {
        Received received;
        auto running = start(config_for(shadow, "password"), tab, received);
        // Polling the active instance is enough here, since these cycles need a connection but no
        // picture.
        auto deadline = std::chrono::steady_clock::now() + PICTURE_ARRIVES;
        // The connection is up once the session shows its instance.
        while (!rdp::active_instance() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        // A failed ASSERT leaves only this lambda; the remaining cycles still run.
        ASSERT_NE(rdp::active_instance(), nullptr) << "cycle " << tab << " did not connect";
        running.session->request_stop();
        ASSERT_EQ(running.outcome.wait_for(scaled_for_sanitizers(5s)), std::future_status::ready);
        EXPECT_EQ(running.outcome.get().end, SessionEnd::Ended);
        EXPECT_FALSE(running.session->input().open());
        EXPECT_EQ(running.session->instance(), nullptr);
        EXPECT_EQ(running.session->disp(), nullptr);
        common::deactivate_input();
        // By now get() has released the shared state with the lambda's reference, and
        // deactivate_input() has emptied the slot, so the only owner left is running.session.
        EXPECT_EQ(running.session.use_count(), 1) << "nothing else holds the ended session";
    };
    cycle(100);
    // Gives threads that are still winding down a moment to go, so that they do not inflate the
    // baseline.
    std::this_thread::sleep_for(300ms);
    size_t threads = peers::threads_of();
    size_t descriptors = peers::descriptors_of();
    // Twenty more sessions make a leak stand out: a single descriptor lost in each would add 20,
    // far above the 2 allowed below.
    for (uint32_t tab = 101; tab <= 120; ++tab) cycle(tab);
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(peers::threads_of(), threads) << "session threads outlived their sessions";
    EXPECT_LE(peers::descriptors_of(), descriptors + 2) << "descriptors leak per session";
}

TEST_F(ShadowSession, WrongPasswordIsReportedWithItsText) {
    peers::RdpShadow shadow;
    Received received;
    auto running = start(config_for(shadow, "not-the-password"), 12, received);
    ASSERT_EQ(running.outcome.wait_for(30s), std::future_status::ready);
    SessionOutcome outcome = running.outcome.get();
    EXPECT_EQ(outcome.end, SessionEnd::ConnectFailed);
    // The message is optional, so it must be known to exist before it is dereferenced below.
    ASSERT_TRUE(outcome.message);
    // FreeRDP's NLA reports a refused password as an authentication failure.
    EXPECT_EQ(*outcome.message, rdp::client::error_text_for_code(0x20009));
    // Read without the mutex, because the session's thread has finished and get() has synchronised
    // with it.
    EXPECT_EQ(received.frames, 0u);
    EXPECT_EQ(running.session->instance(), nullptr);
    common::deactivate_input();
}

TEST_F(ShadowSession, ClosedPortIsReportedAsUnreachable) {
    // Nothing listens on this port, so the connect is refused at once.
    unsigned short port = peers::free_port();
    Received received;
    SessionConfig config;
    config.address = "127.0.0.1";
    config.port_text = std::to_string(port);
    config.user_name = "user";
    config.password = "password";
    // The session runs on the test's own thread, since a refused connect returns without needing a
    // stop. It is never put in the active slot, so there is nothing to deactivate.
    rdp::SessionRecord session(13, {}, received.frame_sink(), received.pointer_sink());
    SessionOutcome outcome = rdp::client::run_session(config, session);
    EXPECT_EQ(outcome.end, SessionEnd::ConnectFailed);
    EXPECT_EQ(outcome.message, rdp::client::error_text_for_code(0x2000D));
}

TEST_F(ShadowSession, StopDuringConnectReturnsPromptly) {
    // A listener that never answers: the connect would otherwise wait for its time-out.
    const auto listener = peers::listen_on_loopback(4);

    // The codec probe of the process's first connect is not what this test times.
    {
        UnconnectedSession warm_up;
        rdp::ffi::pre_connect(warm_up.get());
    }
    Received received;
    SessionConfig config;
    config.address = "127.0.0.1";
    config.port_text = std::to_string(listener.port);
    config.user_name = "user";
    config.password = "password";
    auto running = start(config, 14, received);
    // Leaves the thread time to get into the connect. The kernel completes the TCP handshake for a
    // listening socket, so the session is then waiting for an answer that does not come.
    std::this_thread::sleep_for(500ms);
    // A zero wait only asks for the state: a time-out here means that the session is still
    // running.
    ASSERT_EQ(running.outcome.wait_for(0s), std::future_status::timeout)
        << "the connect should still be waiting";
    auto stopped_at = std::chrono::steady_clock::now();
    running.session->request_stop();
    ASSERT_EQ(running.outcome.wait_for(scaled_for_sanitizers(2s)), std::future_status::ready)
        << "stop did not abort the connect";
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, scaled_for_sanitizers(2s));
    // No connection was ever up, so a stop at this stage counts as a failed connect and not as
    // Ended.
    EXPECT_EQ(running.outcome.get().end, SessionEnd::ConnectFailed);
    close(listener.fd);
}

TEST_F(ShadowSession, AServerThatGoesAwayEndsTheSessionAsLost) {
    // Held by pointer so that the server can be destroyed in the middle of the test; its port is
    // read before that.
    auto shadow = std::make_unique<peers::RdpShadow>();
    Received received;
    auto running = start(config_for(*shadow, "password"), 15, received);
    ASSERT_TRUE(received.wait_for(PICTURE_ARRIVES, [](Received &r) { return r.frames > 0; }))
        << "no frame arrived";
    const unsigned short port = shadow->port();
    shadow.reset();
    ASSERT_EQ(running.outcome.wait_for(30s), std::future_status::ready);
    const SessionOutcome outcome = running.outcome.get();
    EXPECT_EQ(outcome.end, SessionEnd::Lost);
    EXPECT_EQ(outcome.message, std::nullopt) << "no connect error for a server that had been reached";
    // rfind() with position 0 can match only at the start, so this compares the prefix and leaves
    // out the duration, which differs from run to run.
    EXPECT_EQ(outcome.lost.rfind("the connection to 127.0.0.1:" + std::to_string(port) + ", up for ", 0), 0u)
        << outcome.lost;
}

TEST_F(ShadowSession, ABackgroundTabLeavesTheSlotAloneAndShowsItsPictureWhenBroughtForward) {
    peers::RdpShadow shadow({.ticking_clock = false});
    constexpr int32_t IN_FRONT = 16;
    // Tab 16 has no session, so the slot is taken while the active instance is null; both must
    // stay that way when the background session connects.
    rdp::activate_tab(IN_FRONT, nullptr);
    Received received;
    auto running = start(config_for(shadow, "password"), 17, received, false);
    ASSERT_TRUE(received.wait_for(PICTURE_ARRIVES, [](Received &r) { return r.frames > 0; }))
        << "no frame arrived";
    EXPECT_EQ(common::active_tab_id(), IN_FRONT) << "the background session took the active slot";
    EXPECT_EQ(rdp::active_instance(), nullptr);

    // Once the still display has been sent, frames stop; bringing the tab forward hands one over.
    size_t seen = 0;
    // The loop ends after 1.5 seconds without a new frame. The count is read again under the lock,
    // since more frames may have come in after wait_for() released it.
    while (received.wait_for(1500ms, [&](Received &r) { return r.frames != seen; })) {
        std::lock_guard lock(received.mutex);
        seen = received.frames;
    }
    rdp::activate_tab(17, running.session);
    // The served display no longer changes, so a count above the last one seen must come from the
    // tab being brought forward.
    EXPECT_TRUE(received.wait_for(PICTURE_ARRIVES, [&](Received &r) { return r.frames > seen; }))
        << "no frame after the tab came forward";
    running.session->request_stop();
    ASSERT_EQ(running.outcome.wait_for(scaled_for_sanitizers(5s)), std::future_status::ready);
    common::deactivate_input();
}

// The served clock ticks every second: a tab sent to the background has the server hold its
// pictures back, and once in front again it gets the desktop as it is, with what changed meanwhile.
TEST_F(ShadowSession, ATabInTheBackgroundGetsNoPicturesUntilItComesForward) {
    peers::RdpShadow shadow;
    Received received;
    auto running = start(config_for(shadow, "password"), 21, received);
    ASSERT_TRUE(received.wait_for(PICTURE_ARRIVES, [](Received &r) { return r.frames > 0; }))
        << "no frame arrived";
    rdp::activate_tab(22, nullptr);
    // Pictures already on their way when the tab went back may arrive during this second, and are
    // not held against the session.
    std::this_thread::sleep_for(1s);
    size_t before = 0;
    {
        std::lock_guard lock(received.mutex);
        before = received.frames;
    }
    ASSERT_TRUE(shadow.set_background("#336699"));
    std::this_thread::sleep_for(3s);
    {
        std::lock_guard lock(received.mutex);
        // Three seconds of a ticking clock would bring about three frames; one is allowed for a
        // picture that was still under way.
        EXPECT_LE(received.frames - before, 1u) << "the background tab went on receiving pictures";
    }
    rdp::activate_tab(21, running.session);
    EXPECT_TRUE(received.wait_for(PICTURE_ARRIVES, [](Received &r) { return r.shows(512, 384, 0x336699); }))
        << "what changed in the background never arrived: " << received.describe();
    running.session->request_stop();
    ASSERT_EQ(running.outcome.wait_for(scaled_for_sanitizers(5s)), std::future_status::ready);
    common::deactivate_input();
}

TEST_F(ShadowSession, AnAcceptedCertificateIsKeptOnlyByThePinStore) {
    peers::RdpShadow shadow;
    {
        std::lock_guard lock(certificate_prompts().mutex);
        // The answer has to be set before the session starts, because the prompt comes during the
        // connect.
        certificate_prompts().answer = security::tofu::TrustChoice::TrustAlways;
    }
    Received received;
    auto running = start(config_for(shadow, "password"), 18, received);
    ASSERT_TRUE(received.wait_for(PICTURE_ARRIVES, [](Received &r) { return r.frames > 0; }))
        << "no frame arrived";
    running.session->request_stop();
    // The session must have ended before the folders are searched, so that nothing can still be
    // written to them.
    ASSERT_EQ(running.outcome.wait_for(scaled_for_sanitizers(5s)), std::future_status::ready);

    // FreeRDP trusts what its own store holds without asking anyone: it must hold nothing.
    for (const auto &root :
         {home_->path() / "config" / "freerdp", home_->path() / "data" / "quintaris" / "freerdp"})
        if (std::filesystem::exists(root))
            for (const auto &entry : std::filesystem::recursive_directory_iterator(root))
                EXPECT_FALSE(entry.is_regular_file()) << "FreeRDP kept " << entry.path();
}

TEST_F(ShadowSession, ThePictureServedBeforeConnectingArrivesWithoutRepainting) {
    // A still display: nothing changes after the connect, so only the first picture can carry it.
    peers::RdpShadow shadow({.colour = "#2f5d8b", .ticking_clock = false});
    Received received;
    auto running = start(config_for(shadow, "password"), 19, received);
    // No background is set after the connect, so this colour can come only from what the display
    // showed beforehand.
    EXPECT_TRUE(received.wait_for(PICTURE_ARRIVES, [](Received &r) { return r.shows(900, 600, 0x2f5d8b); }))
        << "the served background never arrived: " << received.describe();
    running.session->request_stop();
    ASSERT_EQ(running.outcome.wait_for(scaled_for_sanitizers(5s)), std::future_status::ready);
}

}  // namespace
