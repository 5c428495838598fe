/*
 * Runs the client against a real Xvnc process. A test starts a server, builds its settings with
 * config_for and connects through open_session; the picture tests then let settle apply updates
 * and compare the framebuffer with the server's own screenshot. The security tests look at the
 * handshake's error or at what the certificate question contained. That question goes through one
 * prompt shared by the whole process, so tests set its answer before connecting and compare its
 * counter with an earlier reading.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "framebuffer_helpers.h"
#include "peers/process.h"
#include "peers/throw_away_ca.h"
#include "peers/xvnc.h"
#include "security/tofu.h"
#include "vnc/messages.h"
#include "vnc/session_setup.h"
#include "vnc/tls_stream.h"

using namespace vnc;
using namespace std::chrono_literals;

namespace {

// The pin store lives in a private data directory; the prompt answers as the test says.
struct TrustPrompt {
    // The counter and the answer are atomic, while last must be read and written under the mutex,
    // so the handler may run on a different thread from the test.
    std::atomic<int> asked{0};
    std::atomic<security::tofu::TrustChoice> answer{security::tofu::TrustChoice::TrustAlways};
    std::mutex mutex;
    security::tofu::CertPrompt last;
};

// Sets up the data directory and the handler once per process and returns the shared prompt. A
// test that uses the pin store has to call it before connecting, or the store would not be pointed
// at the temporary directory. The statics live until the process ends, which lets the handler use
// PROMPT without capturing it.
TrustPrompt &trust_prompt() {
    static peers::TempDir DATA_HOME;
    static TrustPrompt PROMPT;
    static std::once_flag ONCE;
    std::call_once(ONCE, [] {
        setenv("XDG_DATA_HOME", DATA_HOME.path().c_str(), 1);
        security::tofu::set_prompt_handler([](const security::tofu::CertPrompt &question) {
            // The question and the count change under one lock, so they belong together for a
            // reader that holds it.
            std::lock_guard lock(PROMPT.mutex);
            PROMPT.last = question;
            ++PROMPT.asked;
            return PROMPT.answer.load();
        });
    });
    return PROMPT;
}

// ASSERT_TRUE can only stand in a function that returns void, hence a helper without a result.
void require_started(const peers::Xvnc &server) { ASSERT_TRUE(server.failure().empty()) << server.failure(); }

VncConfig config_for(const peers::Xvnc &server, bool standard, Depth depth = Depth::True32) {
    VncConfig config;
    config.host = "127.0.0.1";
    config.port = server.port();
    config.standard = standard;
    config.depth = depth;
    return config;
}

// Connects and shakes hands in one step. A failed connect returns its own error in the same result
// type, and the socket is moved into the handshake on success. The empty default check serves the
// tests in which no certificate turns up.
VncResult<EstablishedSession> open_session(const VncConfig &config, std::string password,
                                           const CertCheck &check = {},
                                           std::chrono::milliseconds limit = HANDSHAKE_DEADLINE) {
    auto tcp = connect_tcp(config.host, config.port);
    if (!tcp) return std::move(tcp).error();
    return run_handshake(std::move(*tcp), config, password, check, limit);
}

// Requests the whole screen and applies updates until the server has been quiet for a while;
// answers the server's fences, without which it holds back what it sends.
VncResult<void> settle(EstablishedSession &session, Depth depth, std::chrono::milliseconds quiet = 700ms) {
    VncTransport &io = *session.transport;
    Framebuffer &fb = session.init.framebuffer;
    // Both decoders last as long as the session because their zlib streams continue from one
    // update to the next.
    ZrleDecoder zrle;
    TightDecoder tight;
    // The false asks for the full contents and not just for changes.
    VNC_TRY(io.write(encode_fb_update_request(false, 0, 0, fb.width(), fb.height())));
    bool updated = false;
    // Bounds the total time, since a server that keeps sending would restart the quiet wait again
    // and again.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        // The first update gets five seconds, later messages only the quiet time. An empty poll
        // therefore means success once an update has come and an error before that.
        auto type = io.poll_byte(updated ? quiet : 5000ms);
        if (!type) return std::move(type).error();
        if (!*type) {
            if (updated) return {};
            return VncError::io("no update from the server");
        }
        // The poll took just the type byte; the rest of the message has its own time limit.
        io.set_io_timeout(MESSAGE_BODY_TIMEOUT);
        auto message = read_server_message_of_type(**type, io, fb, zrle, tight, depth);
        if (!message) return std::move(message).error();
        // Only fences that ask for an answer get one.
        if (const auto *fence = std::get_if<Fence>(&*message); fence && fence->flags & FENCE_REQUEST)
            VNC_TRY(io.write(encode_fence_answer(*fence)));
        // A server sends updates in reply to requests, so each one is followed by a request for
        // later changes. Without it the silence would not show that the screen is complete.
        if (std::holds_alternative<FramebufferUpdate>(*message)) {
            updated = true;
            VNC_TRY(io.write(encode_fb_update_request(true, 0, 0, fb.width(), fb.height())));
        }
    }
    return VncError::io("the server never went quiet");
}

// Largest per-channel difference between the framebuffer and the server's own screen.
int screen_difference(const Framebuffer &fb, const std::vector<uint8_t> &rgb) {
    // Two channels differ by 255 at most, so 256 for a wrong size fails every tolerance.
    if (rgb.size() != size_t(fb.width()) * fb.height() * 3) return 256;
    int worst = 0;
    // Alpha is left out, as the screenshot has three bytes a pixel. At width 320, pixel (1,1)
    // starts at (320 + 1) * 3 = 963.
    for (int y = 0; y < fb.height(); ++y)
        for (int x = 0; x < fb.width(); ++x)
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(int(vnc_test::at(fb, x, y)[k]) -
                                                 int(rgb[(size_t(y) * fb.width() + x) * 3 + k])));
    return worst;
}

// A grid of two colours whose red, green and blue all differ lets shifted rows and swapped
// channels show up in the comparison.
void paint_screen(const peers::Xvnc &server) {
    ASSERT_EQ(server.run_client({"xsetroot", "-mod", "7", "5", "-fg", "#ff8000", "-bg", "#1040c0"}), 0);
}

TEST(XvncPeer, DecodedFramebufferEqualsTheScreenAtEveryDepth) {
    peers::XvncOptions options;
    // The name holds a colour sequence and a title sequence. Both go with their contents, so
    // neither "[31m" nor "fake" remains in the expected "Lab desk".
    options.desktop_name = "Lab\x1b[31m desk\x1b]0;fake\x07";
    peers::Xvnc server(options);
    require_started(server);
    paint_screen(server);
    // One screenshot serves all three depths because nothing draws on the screen after this.
    const std::vector<uint8_t> screen = server.screenshot_rgb();
    ASSERT_FALSE(screen.empty());
    // Fewer bits per channel cannot hold every value, so the tolerance grows as the depth falls;
    // True32 has to match exactly.
    const struct {
        Depth depth;
        int tolerance;
    } depths[] = {{Depth::True32, 0}, {Depth::High16, 8}, {Depth::Low8, 40}};
    for (const auto &d : depths) {
        auto session = open_session(config_for(server, true, d.depth), "");
        ASSERT_TRUE(session) << session.error().display();
        EXPECT_EQ(session->version, RfbVersion::V3_8);
        EXPECT_EQ(session->init.width, 320);
        EXPECT_EQ(session->init.height, 240);
        EXPECT_EQ(session->init.desktop_name, "Lab desk") << "escape sequences go whole";
        auto settled = settle(*session, d.depth);
        ASSERT_TRUE(settled) << settled.error().display();
        EXPECT_LE(screen_difference(session->init.framebuffer, screen), d.tolerance) << int(d.depth);
    }
}

TEST(XvncPeer, PhotoLikeScreenArrivesAsJpegCloseToTheScreen) {
    peers::Xvnc server;
    require_started(server);
    const auto image = (server.dir() / "plasma.png").string();
    // The fixed seed gives the same picture on every run.
    ASSERT_EQ(peers::run({"convert", "-size", "320x240", "-seed", "7", "plasma:fractal", image}), 0);
    server.run_client({"display", "-window", "root", image});
    const std::vector<uint8_t> screen = server.screenshot_rgb();
    ASSERT_EQ(screen.size(), 320u * 240 * 3);
    // A screen of one colour would have equal first and last pixels, so this shows that the
    // picture was drawn before the comparison.
    ASSERT_NE(std::vector<uint8_t>(screen.begin(), screen.begin() + 3),
              std::vector<uint8_t>(screen.end() - 3, screen.end()));
    auto session = open_session(config_for(server, true), "");
    ASSERT_TRUE(session) << session.error().display();
    // The longer quiet time leaves room for the later refresh, which would otherwise arrive after
    // the loop had stopped.
    auto settled = settle(*session, Depth::True32, 1500ms);
    ASSERT_TRUE(settled) << settled.error().display();
    // Xvnc sends this content as Tight JPEG, and refreshes it at a higher JPEG quality.
    EXPECT_LE(screen_difference(session->init.framebuffer, screen), 8);
}

TEST(XvncPeer, VncAuthenticationWithRightAndWrongPasswords) {
    // Runs the same checks with protocol 3.8 and 3.3, each on a new server.
    for (const bool old_protocol : {false, true}) {
        peers::XvncOptions options;
        options.security_types = "VncAuth";
        options.password = "s3cret-pw";
        options.protocol_3_3 = old_protocol;
        peers::Xvnc server(options);
        require_started(server);

        // Only the first eight bytes are the key.
        auto good = open_session(config_for(server, true), "s3cret-pw-and-more");
        ASSERT_TRUE(good) << good.error().display();
        EXPECT_EQ(good->version, old_protocol ? RfbVersion::V3_3 : RfbVersion::V3_8);

        auto bad = open_session(config_for(server, true), "wrong");
        ASSERT_FALSE(bad);
        const std::string text = bad.error().display();
        EXPECT_EQ(text.rfind("VNC authentication failed: ", 0), 0u) << text;
        // Protocol 3.3 sends a bare result code, which the client puts into words; 3.8 adds a
        // reason as text.
        if (old_protocol)
            EXPECT_EQ(text, "VNC authentication failed: status code 1");
        else
            EXPECT_EQ(text.find("status code"), std::string::npos) << text;  // the server's own reason

        // The password is right, so the refusal comes from the missing TLS and not from the login.
        auto tls_only = open_session(config_for(server, false), "s3cret-pw");
        ASSERT_FALSE(tls_only);
        EXPECT_EQ(tls_only.error().kind, VncError::Kind::Security);
    }
}

TEST(XvncPeer, AServerThatRefusesTheClientGivesItsReason) {
    peers::XvncOptions options;
    options.security_types = "VncAuth";
    options.password = "right-pw";
    // One failed login is enough for the server to turn the client away.
    options.blacklist_threshold = 1;
    peers::Xvnc server(options);
    require_started(server);
    // This failure is a needed step: it trips the threshold, after which even the right password
    // is refused.
    ASSERT_FALSE(open_session(config_for(server, true), "wrong-pw"));
    auto refused = open_session(config_for(server, true), "right-pw");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "VNC authentication failed: Too many security failures");
}

// Its kernel takes the connection; the server never says a word.
TEST(XvncPeer, AStoppedServerEndsTheConnectAfterTheReadTimeOut) {
    peers::Xvnc server;
    require_started(server);
    // Pausing comes after the start-up check, so connect_tcp succeeds and the wait happens in the
    // first read of the handshake.
    server.pause();
    const auto started = std::chrono::steady_clock::now();
    auto session = open_session(config_for(server, true), "");
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().display(), "I/O error: timed out waiting for the server");
    // The lower bound has a second of slack. The pair works only while HANDSHAKE_IO_TIMEOUT stays
    // more than five seconds below HANDSHAKE_DEADLINE.
    EXPECT_GE(took, HANDSHAKE_IO_TIMEOUT - 1s);
    EXPECT_LT(took, HANDSHAKE_DEADLINE - 5s) << "the read time-out, not the whole handshake's";
}

TEST(XvncPeer, X509PinsOnFirstUseAndReconnectsSilently) {
    TrustPrompt &prompt = trust_prompt();
    peers::XvncOptions options;
    options.security_types = "X509Vnc,X509None";
    options.password = "tls-pw";
    options.certificate = true;
    peers::Xvnc server(options);
    require_started(server);
    paint_screen(server);

    prompt.answer = security::tofu::TrustChoice::TrustAlways;
    // Other tests in the process may have raised the counter, so only the difference counts.
    const int before = prompt.asked;
    const VncConfig config = config_for(server, false);
    // With nothing pinned for this port, the check has to ask; TrustAlways then stores the
    // certificate.
    auto first = open_session(config, "tls-pw", pin_store_check(config.host, config.port));
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_TRUE(first->tls);
    EXPECT_EQ(prompt.asked, before + 1);
    {
        // The inner block gives the lock back before the next connection. The handler takes the
        // same mutex and would hang if it were asked while the test still held it.
        std::lock_guard lock(prompt.mutex);
        EXPECT_EQ(prompt.last.host, "127.0.0.1");
        EXPECT_EQ(prompt.last.port, server.port());
        EXPECT_EQ(prompt.last.subject, "C=XX, O=Quintaris Test, CN=localhost");
        std::string fingerprint;
        peers::run({"openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in",
                    server.certificate_path().string()},
                   &fingerprint);
        // The tool prints a label before the fingerprint, so the prompt's value is searched for
        // within the output.
        EXPECT_NE(fingerprint.find(prompt.last.fingerprint), std::string::npos) << fingerprint;
    }
    auto settled = settle(*first, Depth::True32);
    ASSERT_TRUE(settled) << settled.error().display();
    // Updates that travel through TLS must still match the screen exactly.
    EXPECT_EQ(screen_difference(first->init.framebuffer, server.screenshot_rgb()), 0);

    // The stored pin answers this time, so the counter stays where it was.
    auto second = open_session(config, "tls-pw", pin_store_check(config.host, config.port));
    ASSERT_TRUE(second) << second.error().display();
    EXPECT_EQ(prompt.asked, before + 1);
}

TEST(XvncPeer, DeclinedCertificateFailsTheHandshakeAndIsAskedAgain) {
    TrustPrompt &prompt = trust_prompt();
    peers::XvncOptions options;
    options.security_types = "X509None";
    options.certificate = true;
    peers::Xvnc server(options);
    require_started(server);
    // Declining fails the handshake and stores no pin, which is why the second connection to the
    // same server has to ask again.
    prompt.answer = security::tofu::TrustChoice::Decline;
    const VncConfig config = config_for(server, false);
    auto session = open_session(config, "", pin_store_check(config.host, config.port));
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().display(),
              "VNC authentication failed: TLS handshake failed: certificate rejected by user or TOFU store");

    // Read after the declined question, so the check below counts the second question alone.
    const int before = prompt.asked;
    prompt.answer = security::tofu::TrustChoice::AcceptForSession;
    auto accepted = open_session(config, "", pin_store_check(config.host, config.port));
    // The answer is shared with other tests. It is put back before the assertion, which would
    // leave the test early on failure.
    prompt.answer = security::tofu::TrustChoice::TrustAlways;
    ASSERT_TRUE(accepted) << accepted.error().display();
    EXPECT_EQ(prompt.asked, before + 1);
}

// One server restarted on its port with another certificate each time: a forger's authority that
// copies the pinned authority's name is a change, a certificate of the pinned authority a renewal.
TEST(XvncPeer, AChangedCertificateIsARenewalOnlyWhenThePinnedCertificatesAuthoritySignedIt) {
    TrustPrompt &prompt = trust_prompt();
    peers::TempDir dir;
    // Two authorities with the same name but separate keys, so only the signature can tell them
    // apart.
    const peers::ThrowAwayCa ca(dir.path() / "ca", "corp"), forger(dir.path() / "forger", "corp");
    // Pins belong to a host and port, so every server here has to return on the same port for its
    // certificate to be compared with the stored one.
    const unsigned short port = peers::free_port();
    struct Asked {
        bool connected, changed, renewal;
    };
    // Starts a server with the given certificate, connects once and reports what the prompt was
    // told. The server goes away when the call returns, which frees the port for the next one.
    // EXPECT is used throughout because ASSERT cannot stand in a function that returns a value.
    const auto serve = [&](const peers::ThrowAwayCa::Leaf &leaf, security::tofu::TrustChoice answer) {
        peers::XvncOptions options;
        options.security_types = "X509None";
        options.certificate_file = leaf.chain;
        options.key_file = leaf.key;
        options.port = port;
        peers::Xvnc server(options);
        EXPECT_TRUE(server.failure().empty()) << server.failure();
        prompt.answer = answer;
        const int before = prompt.asked;
        const VncConfig config = config_for(server, false);
        const bool connected = bool(open_session(config, "", pin_store_check(config.host, config.port)));
        EXPECT_EQ(prompt.asked, before + 1);
        std::lock_guard lock(prompt.mutex);
        // Subject and issuer are the same in all three rounds, so names alone never reveal the
        // forgery.
        EXPECT_EQ(prompt.last.subject, "CN=vnc");
        EXPECT_EQ(prompt.last.issuer, "CN=Throw-away test CA corp");
        return Asked{connected, prompt.last.changed, prompt.last.proven_renewal};
    };
    using security::tofu::TrustChoice;
    // Nothing is pinned for this port yet, so the certificate counts as new and not as changed.
    const Asked first = serve(ca.issue("vnc", "IP:127.0.0.1"), TrustChoice::TrustAlways);
    EXPECT_TRUE(first.connected && !first.changed);
    // Declining keeps the first certificate pinned, so the renewal below is compared with that one
    // and not with the forged one.
    const Asked forged = serve(forger.issue("vnc", "IP:127.0.0.1"), TrustChoice::Decline);
    EXPECT_FALSE(forged.connected);
    EXPECT_TRUE(forged.changed);
    EXPECT_FALSE(forged.renewal) << "a copied authority name was taken for a renewal";
    const Asked renewed = serve(ca.issue("vnc", "IP:127.0.0.1", "vnc-renewed"), TrustChoice::TrustAlways);
    EXPECT_TRUE(renewed.connected && renewed.changed);
    EXPECT_TRUE(renewed.renewal) << "the pinned authority's own renewal was not recognised";
    prompt.answer = TrustChoice::TrustAlways;
}

TEST(XvncPeer, TheTimeACertificateQuestionWaitsIsNotTheServers) {
    peers::XvncOptions options;
    options.security_types = "X509None";
    options.certificate = true;
    peers::Xvnc server(options);
    require_started(server);
    // The answer takes 1500 ms against a handshake limit of 1000 ms, so the session opens only if
    // the time spent on the question is left out of the limit. The pin store and the shared prompt
    // play no part here.
    const auto slow_answer = [](const CertIdentity &) {
        std::this_thread::sleep_for(1500ms);
        return true;
    };
    auto session = open_session(config_for(server, false), "", slow_answer, 1000ms);
    ASSERT_TRUE(session) << session.error().display();
}

TEST(XvncPeer, TlsWritesAfterTheSocketClosedFailWithoutSigpipe) {
    peers::XvncOptions options;
    options.security_types = "X509None";
    options.certificate = true;
    peers::Xvnc server(options);
    require_started(server);
    auto session = open_session(config_for(server, false), "", [](const CertIdentity &) { return true; });
    ASSERT_TRUE(session) << session.error().display();
    // A cast to a reference throws if the transport is not a TLS stream, so the test cannot go on
    // with the wrong type.
    auto &tls = dynamic_cast<TlsStream &>(*session->transport);
    EXPECT_EQ(tls.protocol_version(), "TLSv1.3");
    // Closes the sending half below the TLS layer, which is not told. The next write then hits a
    // broken pipe, which would by default end the process with SIGPIPE.
    ASSERT_EQ(::shutdown(tls.fd(), SHUT_WR), 0);
    auto written = tls.write_all(encode_fb_update_request(false, 0, 0, 10, 10));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().display(), "I/O error: failed to write whole buffer");
}

TEST(XvncPeer, TlsModeRefusesAnonymousTlsAndLongPlainCredentials) {
    {
        peers::XvncOptions options;
        options.security_types = "VeNCrypt,TLSVnc,VncAuth";
        options.password = "pw";
        peers::Xvnc server(options);
        require_started(server);
        // The check would accept any certificate, so the refusal comes from the types on offer.
        // The list shows 258 for TLSVnc and 2 for VncAuth; TLSVnc encrypts but brings no
        // certificate to verify.
        auto refused =
            open_session(config_for(server, false), "pw", [](const CertIdentity &) { return true; });
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().display(),
                  "VNC security refusal: server did not offer any X.509 VeNCrypt subtype (offered [258, 2])");
    }
    peers::XvncOptions options;
    options.security_types = "X509Plain";
    options.certificate = true;
    peers::Xvnc server(options);
    require_started(server);
    VncConfig config = config_for(server, false);
    // One byte over the limit of 256.
    config.username = std::string(257, 'u');
    bool checked = false;
    // The assignment both records the call and returns true to accept the certificate. Credentials
    // travel inside TLS, so their length is refused only after the handshake.
    auto refused = open_session(config, "pw", [&](const CertIdentity &) { return checked = true; });
    ASSERT_FALSE(refused);
    EXPECT_TRUE(checked);  // the TLS handshake ran first
    EXPECT_EQ(refused.error().display(), "VNC protocol error: VeNCrypt Plain credentials exceed 256 bytes");
}

}  // namespace
