// The connect path a VNC tab runs, composed as the tab composes it (tab_connect.h), against a
// server that sends the fuzzer's bytes. Fails on any sanitizer finding and on a path that does
// not end once the server has hung up.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "connect_script.h"
#include "scripted_peer.h"
#include "tab_connect.h"

namespace {

using namespace std::chrono_literals;

// Well past what a session takes to end once its server has hung up.
constexpr auto END_LIMIT = 10s;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t options = data[0];
    const char *script = reinterpret_cast<const char *>(data + 1);
    const size_t script_size = size - 1;
    const auto mark = connect_fuzz::STARTTLS_MARK;
    const void *found = ::memmem(script, script_size, mark.data(), mark.size());
    const size_t plain_size = found ? size_t(static_cast<const char *>(found) - script) : script_size;
    std::optional<std::string> in_tls;
    if (found) in_tls.emplace(script + plain_size + mark.size(), script_size - plain_size - mark.size());
    connect_fuzz::ScriptedPeer peer({script, plain_size}, std::move(in_tls));
    if (!connect_fuzz::connect_as_a_tab(options, peer.port(), END_LIMIT)) {
        std::fprintf(stderr, "the session did not end after its server hung up\n");
        std::abort();
    }
    return 0;
}
