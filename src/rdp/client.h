#pragma once

#include "common/result.h"
#include "rdp/drive/mod.h"
#include "rdp/ffi.h"
#include "rdp/liveness.h"
#include "rdp/session_record.h"
#include "rdp/types.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace rdp::client {

// Security modes chosen from a connection's security text.
enum SecurityMode : uint8_t {
    SECURITY_AUTO = 0,
    SECURITY_RDP = 1,
    SECURITY_TLS = 2,
    SECURITY_NLA = 3,
    SECURITY_AAD = 4
};
SecurityMode security_mode_from_text(std::string_view text);

inline constexpr size_t MAX_CREDENTIAL_BYTES = 4096;

// Trims both texts; the host and a port in 1..65535 (3389 when no port is given).
common::Result<std::pair<std::string, uint16_t>> parse_address_and_port(std::string_view address,
                                                                        std::string_view port_text);

// "CORP\alice" -> ("CORP", "alice"); anything else has an empty domain.
std::pair<std::string, std::string> split_domain(std::string_view user_name);

// The security layers a mode allows; nothing wider is ever offered.
struct SecurityLayers {
    bool rdp, tls, nla, aad;
};
SecurityLayers security_layers(uint8_t mode);

// User texts for FreeRDP's connect errors and the server's disconnect reasons.
std::string error_text_for_code(uint32_t code);
std::optional<std::string> disconnect_text_for_code(uint32_t code);

// How a session whose connection came up ended: stopped or closed by the server, or broken.
enum class RunEnd : uint8_t { Ended, Lost };

// The program's handle on one FreeRDP instance of one session tab; it neither creates nor
// frees the instance. All operations run on the session thread.
// How long a connect may wait on its server, and how soon a server that stopped answering is
// noticed: a host that is gone by FreeRDP's TCP keep-alive and TCP_USER_TIMEOUT (about a minute
// with these values), a server whose host still answers for it by the session's own check
// (rdp::LivenessCheck): the heartbeats of a server that sends them, else its answers to input.
struct TimeOuts {
    // All steps of the connect together; the user's answers during it (a certificate question,
    // the sign-in window) are not counted. Also FreeRDP's time-out for the TCP connect.
    std::chrono::milliseconds connect_deadline{30'000};
    std::chrono::seconds keep_alive_idle{15};  // quiet time before the first keep-alive probe
    std::chrono::seconds keep_alive_interval{5};
    uint32_t keep_alive_probes = 6;
    // Data or probes the server leaves unacknowledged this long end the connection.
    std::chrono::milliseconds unacknowledged_limit{45'000};
    // Input the server leaves unanswered this long has it asked to answer; still unanswered this
    // long, the session is lost.
    std::chrono::milliseconds ask_server_after{5'000};
    std::chrono::milliseconds unanswered_limit{20'000};
};

// Why a shared folder was not offered: FreeRDP would serve it with its own drive device, which
// neither keeps links inside the folder nor a read-only folder unchanged.
inline constexpr std::string_view SHARED_FOLDER_UNAVAILABLE_TEXT =
    "The shared folder cannot be kept safe here, so it is not shared; switch it off to connect without it";

// The text for a connect that a server answered with bytes no RDP server sends.
inline constexpr std::string_view NOT_AN_RDP_SERVER_TEXT =
    "The server did not answer as a remote desktop (RDP) server. Check the address and port.";

class RdpClient {
public:
    explicit RdpClient(freerdp *instance) : instance_(instance) {}

    common::Result<void> set_credentials(std::string_view address, std::string_view port_text,
                                         std::string_view user_name, std::string_view password,
                                         uint8_t security_mode);
    void set_redirection_settings(bool clipboard, bool audio, bool microphone);
    common::Result<void> set_drive_redirection(const std::optional<drive::ShareSpec> &share);

    void set_time_outs(const TimeOuts &time_outs);

    // Connects and runs the session until its stop request, a disconnect or an error, and says
    // how a session that came up ended. A stop request during the connect aborts it; a connect
    // past its deadline is aborted as a failed connect (FreeRDP's CONNECT_FAILED). Takes the
    // session's input queue and drops it on return. Fails with "Failed to connect to RDP server".
    common::Result<RunEnd> connect_and_run(SessionRecord &session);
    // After RunEnd::Lost: what was lost and why ("the connection to HOST:PORT, up for 12 s: the
    // server stopped answering (nothing received for 20 s)").
    const std::string &lost_description() const { return lost_description_; }

    std::string get_last_error_message() const;
    std::optional<std::string> get_disconnect_reason_message() const;
    uint32_t last_error_code() const;

private:
    // Whether anything was sent.
    bool drain_input(SessionRecord &session, InputReceiver &input);
    rdpSettings *settings() const;

    freerdp *instance_;
    std::string lost_description_;
    std::chrono::milliseconds connect_deadline_ = TimeOuts{}.connect_deadline;
    LivenessCheck::Bounds liveness_{TimeOuts{}.ask_server_after, TimeOuts{}.unanswered_limit};
};

// Hands one queued event to FreeRDP for the session's instance (the session thread's input drain).
void dispatch_input(SessionRecord &session, const RdpInputEvent &event);
// Lets go of every key and button the session's input holds down on the server.
void release_held(SessionRecord &session);

// A FreeRDP instance of one session, with the engine's connect, disconnect and certificate
// hooks and its context extended by the session's record; destroying it frees the context,
// then the instance.
class SessionInstance {
public:
    explicit SessionInstance(SessionRecord &session);
    ~SessionInstance();
    SessionInstance(const SessionInstance &) = delete;
    SessionInstance &operator=(const SessionInstance &) = delete;

    // Null when FreeRDP could not create the instance or its context.
    freerdp *get() const { return instance_; }

private:
    SessionRecord &session_;
    freerdp *instance_ = nullptr;
};

// What one session needs to know about its connection.
struct SessionConfig {
    std::string address;
    std::string port_text;
    std::string user_name;
    std::string password;
    uint8_t security_mode = SECURITY_AUTO;
    bool clipboard = false;
    bool audio = false;
    bool microphone = false;
    bool adaptive_resolution = false;
    // KBD_*: what the server makes of the keys' scancodes (0: the server's own choice).
    uint32_t keyboard_layout = 0;
    std::optional<drive::ShareSpec> share;
    TimeOuts time_outs;
};

enum class SessionEnd : uint8_t {
    InitFailed,       // FreeRDP could not create the instance or its context
    SettingsRefused,  // a connection setting was refused; the session never started
    ConnectFailed,    // the connection never came up
    Lost,             // the connection broke after it came up
    Ended,            // stopped, or closed by the server
};

struct SessionOutcome {
    SessionEnd end = SessionEnd::ConnectFailed;
    // InitFailed, SettingsRefused: what failed. ConnectFailed: the certificate rejection, else
    // FreeRDP's last error. Lost, Ended: the server's disconnect reason when it gave a known one.
    std::optional<std::string> message;
    // Lost: what was lost and why, for the log.
    std::string lost;
};

// The whole life of one session on the calling thread: instance, settings, connect, run,
// disconnect. The password copy is wiped before returning.
SessionOutcome run_session(SessionConfig config, SessionRecord &session);

// The certificate callback handed to the binding layer: asks the pin store.
DWORD app_verify_certificate_cb(const char *host, UINT16 port, const char *subject, const char *issuer,
                                const char *fingerprint, const char *pem);

// The access-token callback handed to the binding layer: runs the Entra ID sign-in for the scope.
// A cancelled sign-in fails the connect with FreeRDP's "connect cancelled" error.
BOOL app_get_access_token_cb(freerdp *instance, AccessTokenType token_type, char **token, size_t count,
                             const char *scope, const char *req_cnf);

// Wipes a secret in place.
void wipe(std::string &secret);

}  // namespace rdp::client
