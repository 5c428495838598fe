// The connect path a VNC tab runs, composed as the tab composes it: the session worker connects
// over loopback, negotiates version and security (VeNCrypt and TLS when the script asks for it),
// initialises the session and reads the first updates, while the user's first input is queued;
// the server sends the fuzzer's bytes. Fails on any sanitizer finding and on a path that does
// not end once the server has hung up.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "connect_script.h"
#include "scripted_peer.h"
#include "vnc/messages.h"
#include "vnc/session.h"

namespace {

using namespace std::chrono_literals;
namespace option = connect_fuzz::option;

// Well past what a session takes to end once its server has hung up.
constexpr auto END_LIMIT = 10s;

class EndWaiter {
public:
    vnc::NoticeCallback callback() {
        return [this](const vnc::VncNotice &notice) {
            if (!std::holds_alternative<vnc::notice::Ended>(notice)) return;
            std::lock_guard lock(mutex_);
            ended_ = true;
            changed_.notify_all();
        };
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, END_LIMIT, [this] { return ended_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
};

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

    vnc::VncConfig config;
    config.host = "127.0.0.1";
    config.port = connect_fuzz::ScriptedPeer::port();
    config.standard = options & option::STANDARD;
    config.username = options & option::USERNAME ? "user" : "";
    config.clipboard = options & option::CLIPBOARD;
    config.depth = vnc::Depth((options >> option::DEPTH_SHIFT & 3) % 3);
    const bool trusted = options & option::TRUST;
    EndWaiter waiter;
    auto session = vnc::VncSession::spawn(
        config, options & option::PASSWORD ? "secret-pw" : "",
        [trusted](const vnc::CertIdentity &) { return trusted; }, waiter.callback());
    if (!session) {
        std::fprintf(stderr, "the worker did not start: %s\n", session.error().c_str());
        std::abort();
    }
    (*session)->send_input(vnc::encode_key_event(0x61, true));
    (*session)->send_input(vnc::encode_pointer_event(1, 3, 4));
    (*session)->send_desktop_size(64, 48);
    (*session)->send_input(vnc::encode_key_event(0x61, false));
    if (!waiter.wait()) {
        std::fprintf(stderr, "the session did not end after its server hung up\n");
        std::abort();
    }
    (*session)->close();
    return 0;
}
