/*
 * Runs sessions against scripted servers and checks from outside what the worker reports, what
 * picture it shares and which bytes it sends; two tests call the handshake directly instead. The
 * usual path is to write a script, `start` a session, wait in `Notices` for the worker to get far
 * enough, close the session and search the bytes the server kept. The close must come before
 * `received_all`, which waits for the client's end of the connection. `Notices` is declared before
 * the session so that it outlives the worker calling into it. The tests with a lost host build
 * network namespaces and need the right to do so.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <netinet/in.h>

#include "peers/process.h"
#include "peers/process_counts.h"
#include "scripted_server.h"
#include "vnc/messages.h"
#include "vnc/session.h"
#include "vnc/session_setup.h"
#include "wire.h"

using namespace vnc;
using namespace std::chrono_literals;
using vnc_test::contains;
using vnc_test::greeting;
using vnc_test::ScriptedServer;
using vnc_test::Wire;

namespace {

// What a session's worker told, collected across threads.
class Notices {
public:
    // The callback holds a pointer to this object and runs on the session's thread, so the object
    // must stay in place until the session is gone.
    NoticeCallback callback() {
        return [this](const VncNotice &notice) {
            {
                std::lock_guard lock(mutex_);
                seen_.push_back(notice);
            }
            // Notified after the lock is released, so that a woken waiter can take the mutex at
            // once.
            changed_.notify_all();
        };
    }
    // Waits until a notice of this kind has come; returns the first one.
    template <class Kind>
    std::optional<Kind> wait_for(std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(mutex_);
        std::optional<Kind> found;
        // The condition is checked before the first wait, so a notice that came earlier is found
        // at once and a limit of zero is a mere look. Notices are not used up: a second call for
        // the same kind returns the same one. The comma expression stores the match and then
        // yields true.
        changed_.wait_for(lock, limit, [&] {
            for (const auto &notice : seen_)
                if (auto *kind = std::get_if<Kind>(&notice)) return found = *kind, true;
            return false;
        });
        return found;
    }
    // Every notice's kind, in order: "connected", "frame", ...
    std::vector<std::string> kinds() {
        // Indexed by the variant's alternative, so the names must keep the order of `VncNotice`;
        // an alternative added there needs its name here, or the index runs past the end.
        static const char *NAMES[] = {"connected", "frame", "resized", "name", "bell", "clipboard", "ended"};
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto &notice : seen_) out.push_back(NAMES[notice.index()]);
        return out;
    }

private:
    // Guards `seen_`, which the session's thread fills while the test reads it.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<VncNotice> seen_;
};

VncConfig standard_config(uint16_t port) {
    VncConfig config;
    config.host = "127.0.0.1";
    config.port = port;
    config.standard = true;
    return config;
}

std::unique_ptr<VncSession> start(const VncConfig &config, Notices &notices) {
    auto session = VncSession::spawn(config, "", {}, notices.callback());
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(session) << (session ? "" : session.error());
    return session ? std::move(*session) : nullptr;
}

TEST(VncWorker, PublishesUpdatesReportsServerMessagesAndAsksForMore) {
    const Wire script = greeting(4, 2)
                            .u8(0)
                            .u8(0)
                            .u16(1)
                            .rect(0, 0, 4, 2, encoding::RAW)
                            .repeat(0x40, 4 * 2 * 4)
                            .u8(2)
                            .u8(3)
                            .repeat(0, 3)
                            .u32(4)
                            .text("hi\r\n");
    // The hang-up makes "ended" the last notice, so once it has come the list of kinds is complete
    // and can be compared whole.
    ScriptedServer server(script.bytes, true);
    Notices notices;
    auto session = start(standard_config(server.port()), notices);
    const auto ended = notices.wait_for<notice::Ended>();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->error, "I/O error: the server closed the connection");
    EXPECT_EQ(notices.kinds(),
              (std::vector<std::string>{"connected", "frame", "bell", "clipboard", "ended"}));
    const auto connected = notices.wait_for<notice::Connected>();
    EXPECT_EQ(connected->desktop_name, "desk");
    EXPECT_EQ(connected->width, 4);
    // The server's CR LF reaches the user as a single line feed.
    EXPECT_EQ(notices.wait_for<notice::ServerCutText>()->text, "hi\n");

    // The picture can still be read though the worker has ended; only `close` lets it go. An
    // ASSERT that fails in here leaves the lambda, not the test.
    session->read_frame([](const SharedFrameState &frame) {
        ASSERT_TRUE(frame.framebuffer);
        EXPECT_EQ(frame.framebuffer->width(), 4);
        EXPECT_EQ(frame.framebuffer->pixels()[0], 0x40);
        EXPECT_EQ(frame.changed, (PixelArea{0, 0, 4, 2}));
    });
    // Reading hands over the changed area and empties it, so the next reader sees only what came
    // after.
    session->read_frame([](const SharedFrameState &frame) {
        EXPECT_TRUE(frame.changed.empty()) << "what a read saw is not seen again";
    });
    session->close();
    session->read_frame([](const SharedFrameState &frame) {
        EXPECT_FALSE(frame.framebuffer) << "a closed session lets its picture go";
    });
    const auto sent = server.received_all();
    // The first request asks for the whole desktop, the later one only for changes. The server
    // stopped sending but went on reading, so both are in its record.
    EXPECT_TRUE(contains(sent, encode_fb_update_request(false, 0, 0, 4, 2)));
    EXPECT_TRUE(contains(sent, encode_fb_update_request(true, 0, 0, 4, 2)));
}

// The view copies only whole updates: one whose rectangles have not all arrived stays unseen
// though some of its pixels are in the framebuffer already.
TEST(VncWorker, AnUpdateComesToTheViewOnlyOnceItIsWhole) {
    // Two rectangles are announced. The first is complete with 32 bytes; the second gets 4 of its
    // 32, and the server then holds the connection open, so the update stays unfinished.
    Wire script = greeting(8, 2).u8(0).u8(0).u16(2).rect(0, 0, 8, 1, encoding::RAW).repeat(0x40, 8 * 4);
    script.rect(0, 1, 8, 1, encoding::RAW).repeat(0x50, 4);
    ScriptedServer server(script.bytes);
    Notices notices;
    auto session = start(standard_config(server.port()), notices);
    ASSERT_TRUE(notices.wait_for<notice::Connected>());
    // Empties the changed area left from the start, so that anything seen in it later could only
    // come from the unfinished update.
    session->read_frame([](const SharedFrameState &) {});
    bool first_row_written = false;
    // No notice tells of a single rectangle, so the test has to poll the pixels, for five seconds
    // at most.
    for (const auto give_up = std::chrono::steady_clock::now() + 5s;
         !first_row_written && std::chrono::steady_clock::now() < give_up; std::this_thread::sleep_for(5ms))
        session->read_frame([&](const SharedFrameState &frame) {
            EXPECT_TRUE(frame.changed.empty());
            first_row_written = frame.framebuffer->pixels()[0] == 0x40;
        });
    ASSERT_TRUE(first_row_written);
    EXPECT_EQ(notices.kinds(), std::vector<std::string>{"connected"});
    session->close();
}

TEST(VncWorker, DropsClipboardTextWhenOffAndPresentsAColourMapAsAFrame) {
    // The colour map follows the clipboard text, so it is understood only if the three bytes of
    // unwanted text were read off the stream. It is also the only source of a frame here.
    const Wire script =
        greeting(2, 2).u8(3).repeat(0, 3).u32(3).text("cut").u8(1).u8(0).u16(0).u16(1).repeat(0, 6);
    ScriptedServer server(script.bytes);
    Notices notices;
    VncConfig config = standard_config(server.port());
    config.clipboard = false;
    auto session = start(config, notices);
    ASSERT_TRUE(notices.wait_for<notice::Frame>());
    // Leaves the worker time to send its next request before the close cuts it off.
    std::this_thread::sleep_for(100ms);
    session->close();
    EXPECT_EQ(notices.kinds(), (std::vector<std::string>{"connected", "frame", "ended"}));
    EXPECT_EQ(notices.wait_for<notice::Ended>()->error, std::nullopt) << "a stop is no error";
    EXPECT_TRUE(contains(server.received_all(), encode_fb_update_request(true, 0, 0, 2, 2)));
}

TEST(VncWorker, AsksForTheNextUpdateWhileOneIsStillArriving) {
    const Wire script =
        greeting(4, 2).u8(0).u8(0).u16(1).rect(0, 0, 4, 2, encoding::RAW).repeat(0x40, 4 * 2 * 4);
    // The update is 4 + 12 + 32 = 48 bytes, so at 20 ms a byte it takes about a second to arrive.
    // The server collects the client's bytes after each one it writes, which shows a request that
    // comes in the meantime.
    ScriptedServer server(script.bytes, false, 20ms);
    Notices notices;
    auto session = start(standard_config(server.port()), notices);
    const auto next = encode_fb_update_request(true, 0, 0, 4, 2);
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!contains(server.received(), next) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(contains(server.received(), next));
    // The request is already at the server while no frame has been reported, which proves the
    // order without measuring time.
    EXPECT_EQ(notices.kinds(), std::vector<std::string>{"connected"}) << "asked before the update was read";
    EXPECT_TRUE(notices.wait_for<notice::Frame>());
    session->close();
}

TEST(VncWorker, AsksForTheDesktopAtItsNewSizeAfterAResize) {
    // The new size stands in the rectangle's own width and height, and no pixel data follows.
    ScriptedServer server(greeting(4, 2).u8(0).u8(0).u16(1).rect(0, 0, 6, 3, encoding::DESKTOP_SIZE).bytes);
    Notices notices;
    auto session = start(standard_config(server.port()), notices);
    ASSERT_TRUE(notices.wait_for<notice::Frame>());
    std::this_thread::sleep_for(100ms);
    session->close();
    EXPECT_TRUE(contains(server.received_all(), encode_fb_update_request(true, 0, 0, 6, 3)));
}

// A raw update of a 4x2 desktop.
Wire raw_update_4x2(Wire script) {
    return script.u8(0).u8(0).u16(1).rect(0, 0, 4, 2, encoding::RAW).repeat(0x40, 32);
}

TEST(VncWorker, TakesContinuousUpdatesAndAnswersFences) {
    // Message 150 from the server makes the client turn continuous updates on. The fence that
    // follows has the request bit, flag 1 and two bytes of payload.
    const Wire script =
        raw_update_4x2(greeting(4, 2).u8(150).u8(248).repeat(0, 3).u32(FENCE_REQUEST | 1).u8(2).text("ab"));
    ScriptedServer server(script.bytes);
    Notices notices;
    auto session = start(standard_config(server.port()), notices);
    ASSERT_TRUE(notices.wait_for<notice::Frame>());
    std::this_thread::sleep_for(100ms);
    session->close();
    const auto sent = server.received_all();
    EXPECT_TRUE(contains(sent, encode_enable_continuous_updates(0, 0, 4, 2)));
    // The answer repeats the payload and flag 1 but drops the request bit; with it, the answer
    // would itself be a request.
    EXPECT_TRUE(contains(sent, Wire{}.u8(248).repeat(0, 3).u32(1).u8(2).text("ab").bytes));
    EXPECT_FALSE(contains(sent, encode_fb_update_request(true, 0, 0, 4, 2))) << "updates come unasked";
}

TEST(VncWorker, AsksForUpdatesAgainOnceTheServerStopsSendingThemUnasked) {
    // The first 150 offers continuous updates, and the second, after the frame, ends them.
    ScriptedServer server(raw_update_4x2(greeting(4, 2).u8(150)).u8(150).bytes);
    Notices notices;
    auto session = start(standard_config(server.port()), notices);
    ASSERT_TRUE(notices.wait_for<notice::Frame>());
    std::this_thread::sleep_for(100ms);
    session->close();
    const auto sent = server.received_all();
    EXPECT_TRUE(contains(sent, encode_fb_update_request(true, 0, 0, 4, 2)));
    // Counts the byte 150 in everything the client sent, not just message types, so another
    // message that contained this value would upset the count.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), uint8_t(150)), 1) << "enabled once";
}

// Silence after the user's input: a server that takes fences is asked whether it is there.
TEST(VncWorker, AsksAServerThatTakesFencesWhetherItIsThereOnceInputMeetsSilence) {
    for (const bool takes_fences : {true, false}) {
        Wire script = greeting(4, 2);
        // A fence from the server is how the client learns that it takes fences; this one has no
        // payload.
        if (takes_fences) script.u8(248).repeat(0, 3).u32(FENCE_REQUEST).u8(0);
        ScriptedServer server(script.bytes);
        Notices notices;
        auto session = start(standard_config(server.port()), notices);
        ASSERT_TRUE(notices.wait_for<notice::Connected>());
        // Lets the worker read the fence before the key goes out, so that it knows which kind of
        // server it has when the silence begins.
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(session->send_input(encode_key_event(0x61, true)));
        std::this_thread::sleep_for(LIVENESS_QUESTION_AFTER + 500ms);
        // One line checks both rounds: the question must be sent in the first and must not be in
        // the second.
        EXPECT_EQ(contains(server.received(), encode_fence_request()), takes_fences) << takes_fences;
        EXPECT_EQ(notices.kinds(), std::vector<std::string>{"connected"})
            << "an unanswered question is no end yet";
        session->close();
    }
}

// The server's host stops answering while the user types: it goes silent, or it leaves its
// network, which then reports it unreachable. The server takes no fences, so only TCP's user
// time-out tells, and the kernel reports the time-out itself or the host's unreachability.
struct HostGone {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char *how;
    std::vector<std::string> cut;  // run on the server's host
};
// GoogleTest finds this by argument type, so it must stay in the namespace of `HostGone`.
void PrintTo(const HostGone &gone, std::ostream *out) { *out << gone.how; }

// A network namespace belongs to a thread, and a new thread or socket takes that of the thread
// creating it. So the server is made while this thread is in the host's namespace, and the session
// later, from the client's. Moving this thread afterwards moves neither of them.
class VncHostGone : public testing::TestWithParam<HostGone> {
protected:
    // The test's network namespace (the client's) and the server host's, joined by a veth link.
    void SetUp() override {
        // The first new namespace becomes the client's and the second the host's. Each is kept by
        // a descriptor, through which the thread can go back to it.
        ASSERT_EQ(unshare(CLONE_NEWNET), 0)
            << "no network namespace of the test's own: " << std::strerror(errno);
        client_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(unshare(CLONE_NEWNET), 0);
        host_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        // The `ip` command is a process of its own and the descriptor is close-on-exec, so the
        // path has to go through this process's entry in /proc.
        const std::string client_path =
            "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(client_);
        run_all({{"ip", "link", "add", "far", "type", "veth", "peer", "name", "near", "netns", client_path},
                 {"ip", "addr", "add", "10.77.0.2/24", "dev", "far"},
                 {"ip", "link", "set", "far", "up"}});
        // Must come after the address is set, since the server binds to it, and before the switch
        // to the client's namespace.
        server_ = std::make_unique<ScriptedServer>(greeting(4, 2).bytes, false, std::chrono::milliseconds{},
                                                   "10.77.0.2");
        ASSERT_EQ(setns(client_, CLONE_NEWNET), 0);
        // A new namespace starts with its loopback down, and this thread does not return to the
        // namespace it first had.
        run_all({{"ip", "link", "set", "lo", "up"},
                 {"ip", "addr", "add", "10.77.0.1/24", "dev", "near"},
                 {"ip", "link", "set", "near", "up"}});
    }
    void TearDown() override {
        server_.reset();
        close(host_);
        close(client_);
    }
    static void run_all(const std::vector<std::vector<std::string>> &steps) {
        // A failed command ends only this helper. The message uses the second and third words, so
        // a step needs at least three.
        for (const auto &step : steps) ASSERT_EQ(peers::run(step), 0) << step[1] << " " << step[2];
    }
    // Runs `steps` on the server's host, and forgets the host's link address here, as a client
    // that has been idle for a while has.
    void on_host(const std::vector<std::string> &steps) {
        ASSERT_EQ(setns(host_, CLONE_NEWNET), 0);
        run_all({steps});
        // The thread must be back before the flush, because `near` exists only in the client's
        // namespace.
        ASSERT_EQ(setns(client_, CLONE_NEWNET), 0);
        // With the link address still cached, packets to a host without its IP address would go
        // out and be lost in silence. Without it the kernel has to ask for the address, gets no
        // answer and reports the host unreachable.
        run_all({{"ip", "neigh", "flush", "dev", "near"}});
    }

    int client_ = -1, host_ = -1;
    std::unique_ptr<ScriptedServer> server_;
};

TEST_P(VncHostGone, InputThatStaysUnacknowledgedEndsTheSessionAsLost) {
    VncConfig config = standard_config(server_->port());
    config.host = "10.77.0.2";
    Notices notices;
    auto session = start(config, notices);
    ASSERT_TRUE(notices.wait_for<notice::Connected>());

    // A fatal failure inside `on_host` returns only from there; this macro makes it end the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(on_host(GetParam().cut));
    // Taken once the cut is complete, so the measured time is not lengthened by the commands.
    const auto cut = std::chrono::steady_clock::now();
    std::optional<notice::Ended> ended;
    // Presses and releases the key in turn, with 300 ms to notice the end after each, so there is
    // unacknowledged data from the start. The 15 s on top leave room for the kernel's timers,
    // which do not fire exactly at the bound.
    for (bool down = true; !ended && std::chrono::steady_clock::now() - cut < LIVENESS_BOUND + 15s;
         down = !down) {
        session->send_input(encode_key_event(0x61, down));
        ended = notices.wait_for<notice::Ended>(300ms);
    }
    const auto took = std::chrono::steady_clock::now() - cut;
    ASSERT_TRUE(ended) << "the session never noticed";
    // Both ways must end in the same text, whichever error the kernel gave.
    EXPECT_EQ(ended->error, CONNECTION_LOST_TEXT);
    // A report of an unreachable host must not end the session early, since the host may come back
    // within the bound.
    EXPECT_GE(took, LIVENESS_BOUND);
}

// The /32 route is more specific than the link's /24, so the silent host drops whatever it would
// send to the client. The other host loses its address instead.
INSTANTIATE_TEST_SUITE_P(
    Ways, VncHostGone,
    testing::Values(HostGone{"Silent", {"ip", "route", "add", "blackhole", "10.77.0.1/32"}},
                    HostGone{"LeftItsNetwork", {"ip", "addr", "del", "10.77.0.2/24", "dev", "far"}}),
    [](const testing::TestParamInfo<HostGone> &info) { return std::string(info.param.how); });

// With the desktop shown and the server quiet, the worker waits on the server and the user alone:
// it wakes for nothing, and a key still reaches the server at once.
TEST(VncWorker, AnIdleSessionWakesForNothingAndInputStillGoesOutAtOnce) {
    // An update with no rectangles is still reported as a frame, which brings the worker to its
    // idle state without any pixels.
    ScriptedServer server(greeting(4, 2).u8(0).u8(0).u16(0).bytes);
    Notices notices;
    auto session = start(standard_config(server.port()), notices);
    ASSERT_TRUE(notices.wait_for<notice::Frame>());
    // Keeps the work of starting up out of the first count.
    std::this_thread::sleep_for(200ms);
    const std::uint64_t woken = peers::switches_of_threads_named("vnc-worker");
    std::this_thread::sleep_for(1s);
    // Threads are found by name, so the worker must go on being called this. Two switches in a
    // second are tolerated; a worker that polled on a short timer would exceed them.
    EXPECT_LE(peers::switches_of_threads_named("vnc-worker") - woken, 2u);
    const auto key = encode_key_event(0x61, true);
    ASSERT_TRUE(session->send_input(key));
    const auto sent = std::chrono::steady_clock::now();
    // The loop gives up after 2 s, so a key that never arrives fails the check below instead of
    // hanging the test.
    while (!contains(server.received(), key) && std::chrono::steady_clock::now() - sent < 2s)
        std::this_thread::sleep_for(1ms);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 100ms);
    session->close();
}

TEST(VncWorker, StopEndsAWorkerThatWaitsForTheServerAtOnce) {
    // Accepts the connection and writes nothing, so the worker waits for the server's version
    // line.
    ScriptedServer silent({});
    Notices notices;
    auto session = start(standard_config(silent.port()), notices);
    std::this_thread::sleep_for(200ms);
    const auto asked = std::chrono::steady_clock::now();
    session->stop();
    const auto ended = notices.wait_for<notice::Ended>(2s);
    ASSERT_TRUE(ended);
    // An end the user asked for carries no error, even in the middle of the handshake.
    EXPECT_FALSE(ended->error);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    session->close();
    EXPECT_TRUE(session->finished());
    // After the end, requests are refused by their return value rather than queued for a worker
    // that is gone.
    EXPECT_FALSE(session->send_input(encode_key_event(0x61, true)));
    EXPECT_FALSE(session->send_desktop_size(100, 100));
}

TEST(VncWorker, StopAbandonsAConnectThatGetsNoAnswer) {
    // A listener whose accept queue is full drops further connection requests: they hang.
    const auto listener = peers::listen_on_loopback(0);
    std::vector<int> queued;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because the connects that find the queue full would otherwise hold up the
        // test itself. Nobody accepts, so the queue stays full.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(listener.port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        queued.push_back(fd);
    }
    std::this_thread::sleep_for(100ms);
    Notices notices;
    auto session = start(standard_config(listener.port), notices);
    std::this_thread::sleep_for(300ms);
    // Shows that the connect really hangs; had it failed at once, the close below would prove
    // nothing.
    EXPECT_FALSE(notices.wait_for<notice::Ended>(0ms)) << "the connect should still be waiting";
    const auto asked = std::chrono::steady_clock::now();
    session->close();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    EXPECT_FALSE(notices.wait_for<notice::Ended>()->error);
    for (const int fd : queued) ::close(fd);
    ::close(listener.fd);
}

TEST(VncWorker, AServerThatTricklesTheHandshakeMissesItsDeadline) {
    // At 150 ms a byte, the 12 bytes of a version line alone take over 1.6 s, well past the 600 ms
    // allowed. Each read does get its byte soon, so a limit on single reads would keep starting
    // afresh; only a deadline for the whole handshake ends this.
    ScriptedServer trickle(greeting(8, 8).bytes, false, 150ms);
    auto tcp = connect_tcp("127.0.0.1", trickle.port());
    ASSERT_TRUE(tcp);
    std::string password;
    const auto started = std::chrono::steady_clock::now();
    auto session = run_handshake(std::move(*tcp), standard_config(trickle.port()), password, {}, 600ms);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().display(), "I/O error: the server did not complete the handshake in time");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

// The read time-out, not the whole handshake's deadline, ends a handshake that hears nothing.
TEST(VncWorker, AServerThatFallsSilentFailsTheHandshakeAfterTheReadTimeOut) {
    const struct {
        const char *phase;
        Wire script;
        bool standard;
    } cases[] = {
        {"before its banner", Wire{}, true},
        {"in ServerInit", Wire{}.text("RFB 003.008\n").u8(1).u8(1).u32(0).u16(8), true},
        // The client's TLS hello goes unanswered.
        {"in the TLS handshake",
         Wire{}.text("RFB 003.008\n").u8(1).u8(19).u8(0).u8(2).u8(0).u8(1).u32(260).u8(1), false},
    };
    for (const auto &c : cases) {
        ScriptedServer silent(c.script.bytes);
        auto tcp = connect_tcp("127.0.0.1", silent.port());
        ASSERT_TRUE(tcp);
        (*tcp)->set_io_timeout(300ms);
        VncConfig config = standard_config(silent.port());
        config.standard = c.standard;
        std::string password;
        const auto started = std::chrono::steady_clock::now();
        // The whole handshake may take 20 s, but one read only 300 ms. The error's text and the 3
        // s bound both show which limit ended it. The callback would accept any certificate, but
        // the server falls silent before sending one.
        auto session = run_handshake(
            std::move(*tcp), config, password, [](const CertIdentity &) { return true; }, 20s);
        ASSERT_FALSE(session) << c.phase;
        EXPECT_EQ(session.error().display(), "I/O error: timed out waiting for the server") << c.phase;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << c.phase;
    }
}

// ExtendedDesktopSize with one screen of id 0x77 and flags 3.
Wire extended_desktop_size(unsigned width, unsigned height) {
    // In this encoding the rectangle's x and y are not a position but the reason for the change
    // and its status, both zero here. After the number of screens and the padding come the
    // screen's id, position, size and flags.
    return Wire{}
        .u8(0)
        .u8(0)
        .u16(1)
        .rect(0, 0, width, height, encoding::EXTENDED_DESKTOP_SIZE)
        .u8(1)
        .repeat(0, 3)
        .u32(0x77)
        .u16(0)
        .u16(0)
        .u16(width)
        .u16(height)
        .u32(3);
}

TEST(VncWorker, AsksForTheLastSettledDesktopSizeWithTheServersScreen) {
    ScriptedServer server(greeting(8, 8).raw(extended_desktop_size(8, 8).bytes).bytes);
    Notices notices;
    auto session = start(standard_config(server.port()), notices);
    // The frame shows that the server's screen has been read, without which no size would be asked
    // for.
    ASSERT_TRUE(notices.wait_for<notice::Frame>());
    for (const uint16_t width : {300, 400, 640}) {
        EXPECT_TRUE(session->send_desktop_size(width, 480));
        // Shorter than the settling time, so each new size replaces the one before it while that
        // is still waiting.
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(DESKTOP_SIZE_SETTLE + 300ms);
    session->close();
    const auto sent = server.received_all();
    // The screen's id and flags are sent back as the server gave them.
    EXPECT_TRUE(contains(sent, encode_set_desktop_size(640, 480, {0x77, 3})));
    for (const uint16_t width : {300, 400})
        EXPECT_FALSE(contains(sent, encode_set_desktop_size(width, 480, {0x77, 3})));
}

TEST(VncWorker, NeverAsksForADesktopSizeBeforeTheServerOffersOne) {
    ScriptedServer server(greeting(8, 8).bytes);
    Notices notices;
    auto session = start(standard_config(server.port()), notices);
    ASSERT_TRUE(notices.wait_for<notice::Connected>());
    // The call succeeds though nothing is sent: true means that the session took the wish, not
    // that the server was asked.
    EXPECT_TRUE(session->send_desktop_size(640, 480));
    std::this_thread::sleep_for(DESKTOP_SIZE_SETTLE + 300ms);
    session->close();
    // Looks for the message type of SetDesktopSize as a single byte anywhere in the sent data, so
    // the same value inside another message would fail it too.
    EXPECT_FALSE(contains(server.received_all(), {251}));
}

TEST(VncWorker, ViewOnlyQueuesTheReleasesThenRefusesInput) {
    ScriptedServer server(greeting(8, 8).bytes);
    Notices notices;
    auto session = start(standard_config(server.port()), notices);
    ASSERT_TRUE(notices.wait_for<notice::Connected>());
    EXPECT_TRUE(session->send_input(encode_key_event(0xFFE3, true)));
    // The releases go out although input is refused from now on; without them the server would
    // take the key to be held down still.
    session->set_view_only(true, {encode_key_event(0xFFE3, false)});
    EXPECT_FALSE(session->send_input(encode_key_event(0x71, true)));
    // Releases count only when view-only is turned on, so this one must not reach the server.
    session->set_view_only(false, {encode_key_event(0x72, false)});
    EXPECT_TRUE(session->send_input(encode_key_event(0x73, true)));
    // Input is queued for the worker, which needs a moment to write it before the close.
    std::this_thread::sleep_for(200ms);
    session->close();
    const auto sent = server.received_all();
    EXPECT_TRUE(contains(sent, encode_key_event(0xFFE3, false)));
    EXPECT_FALSE(contains(sent, encode_key_event(0x71, true)));
    EXPECT_FALSE(contains(sent, encode_key_event(0x72, false)));
    EXPECT_TRUE(contains(sent, encode_key_event(0x73, true)));
}

}  // namespace
