// The ways a VNC connect runs out of time, each through the whole connect path as the tab runs it
// (tab_connect.h) under the sanitizers, all at once: a server that accepts and then says nothing,
// before its banner or once TLS is to begin, ends the connect with the read time-out's I/O error
// well before the handshake's deadline; one that sends a byte a second, in plain or within TLS,
// ends it at the deadline. Exits non-zero when any ends otherwise, or not at all.
#include <cerrno>
#include <cstdio>
#include <future>
#include <vector>

#include "connect_script.h"
#include "scripted_peer.h"
#include "server_scripts.h"
#include "tab_connect.h"
#include "vnc/config.h"
#include "vnc/error.h"
#include "vnc/tcp_stream.h"

namespace {

using namespace std::chrono_literals;
using connect_fuzz::Pacing;
using vnc_test::Wire;
namespace option = connect_fuzz::option;

constexpr auto BYTE_GAP = 1s;
// Long past both the read time-out and the deadline.
constexpr auto END_LIMIT = 2 * vnc::HANDSHAKE_DEADLINE;

std::string text(const Wire &w) { return {w.bytes.begin(), w.bytes.end()}; }

struct Case {
    const char *name;
    uint8_t options;
    std::string plain;
    std::optional<std::string> in_tls;
    Pacing pacing;
    std::string error;
    std::chrono::steady_clock::duration at_least, below;
};

// What happened, or nothing when the connect ended as the case says.
std::optional<std::string> run(const Case &c) {
    connect_fuzz::ScriptedPeer peer(c.plain, c.in_tls, c.pacing);
    const auto ending = connect_fuzz::connect_as_a_tab(c.options, peer.port(), END_LIMIT);
    if (!ending) return "did not end";
    const auto seconds = std::chrono::duration<double>(ending->took).count();
    const std::string shown = ending->error.value_or("no error") + " after " + std::to_string(seconds) + " s";
    if (ending->error != c.error || ending->took < c.at_least || ending->took >= c.below) return shown;
    return std::nullopt;
}

}  // namespace

int main() {
    const std::string silence = vnc::VncError::io(vnc::os_error_text(EAGAIN)).display();
    const std::string deadline = vnc::VncError::io(vnc::HANDSHAKE_DEADLINE_TEXT).display();
    const auto read_time_out = vnc::HANDSHAKE_IO_TIMEOUT - 1s;
    const auto before_deadline = vnc::HANDSHAKE_DEADLINE - 5s;
    const auto at_deadline = vnc::HANDSHAKE_DEADLINE - 1s;
    const std::string tls_init = text(connect_fuzz::server_init(Wire{}.u32(0), 16, 8, "slow desk"));
    const Case cases[] = {
        {"silent before its banner",
         option::STANDARD,
         "",
         std::nullopt,
         {0ms, true},
         silence,
         read_time_out,
         before_deadline},
        // The client's TLS hello goes unanswered.
        {"silent once TLS is to begin",
         option::TRUST,
         text(connect_fuzz::vencrypt(260)),
         std::nullopt,
         {0ms, true},
         silence,
         read_time_out,
         before_deadline},
        {"slow in plain",
         option::STANDARD,
         text(vnc_test::greeting(16, 8, std::string(64, 'd'))),
         std::nullopt,
         {BYTE_GAP, false},
         deadline,
         at_deadline,
         END_LIMIT},
        {"slow within TLS",
         option::TRUST,
         text(connect_fuzz::vencrypt(260)),
         tls_init,
         {BYTE_GAP, false},
         deadline,
         at_deadline,
         END_LIMIT},
    };
    std::vector<std::future<std::optional<std::string>>> outcomes;
    for (const Case &c : cases) outcomes.push_back(std::async(std::launch::async, run, std::cref(c)));
    int failed = 0;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const auto outcome = outcomes[i].get();
        std::printf("%s: %s\n", cases[i].name, outcome ? outcome->c_str() : "ended as it should");
        failed += outcome.has_value();
    }
    std::printf("%d passed, %d failed\n", int(outcomes.size()) - failed, failed);
    return failed == 0 ? 0 : 1;
}
