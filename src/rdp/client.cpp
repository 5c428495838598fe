/*
 * Runs one remote desktop session from start to finish on the calling thread and reports how it
 * ended. run_session guards run_session_steps, which creates the FreeRDP instance through
 * SessionInstance, lets an RdpClient that borrows it turn the SessionConfig into FreeRDP settings,
 * and only then connects. The SessionRecord ties the parts together: the instance's context points
 * to it, and it holds the instance pointer for as long as the instance lives. The plain functions
 * at the top turn user text into hosts, ports and security layers, and FreeRDP's codes into user
 * texts. The two callbacks at the end answer FreeRDP's questions about certificates and access
 * tokens.
 */
#include "rdp/client.h"

#include "common/log.h"
#include "common/utf8.h"
#include "rdp/callbacks.h"
#include "rdp/drive/policy.h"
#include "rdp/ffi_drive.h"
#include "rdp/text.h"
#include "security/tofu.h"
#include "signin/aad_login.h"

#include <freerdp/error.h>
#include <freerdp/settings.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace rdp::client {
namespace {

std::shared_ptr<spdlog::logger> log() { return common::log::get("rdp::client"); }

// The target is still booting: a connect error that FreeRDP 3.10 has no name for.
constexpr uint32_t CONNECT_TARGET_BOOTING = MAKE_FREERDP_ERROR(CONNECT, 0x0000001D);

// The result is a view into the caller's text and is valid only as long as that text. The casts
// matter because isspace is undefined for negative values, which bytes of non-ASCII text can have
// where char is signed.
std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// A decimal port, optionally with one leading "+", in 1..65535.
std::optional<uint16_t> parse_port(std::string_view text) {
    // Only one sign is dropped: "+3389" gives 3389, while "++3389" fails at the second plus in the
    // loop below.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // A lone "+" is empty by now and is refused. Ten digits stay below 10,000,000,000, so the
    // 64-bit sum cannot overflow. Leading zeros count towards the ten.
    if (text.empty() || text.size() > 10) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // "443" builds up as 4, then 44, then 443.
        value = value * 10 + uint64_t(c - '0');
    }
    // The range is tested on the wide value, so the narrowing below loses nothing: 65536 is
    // refused here instead of turning into 0.
    if (value < 1 || value > 65535) return std::nullopt;
    return uint16_t(value);
}

// Gives back an owned copy whose c_str can go to FreeRDP. Length counts bytes, not characters, and
// exactly MAX_CREDENTIAL_BYTES still passes. A null byte is refused because a C string would end
// there, and FreeRDP would get a shorter value than the user entered.
common::Result<std::string> checked(std::string_view value) {
    if (value.size() > MAX_CREDENTIAL_BYTES) return common::fail("Input exceeds the maximum allowed length");
    if (value.find('\0') != std::string_view::npos) return common::fail("Input contains invalid null bytes");
    return std::string(value);
}

}  // namespace

// The bytes must be overwritten before clear, which sets the size to 0 and leaves them in memory.
// OPENSSL_cleanse is used because a plain memset just before that could be optimised away. Wiping
// an empty string does nothing, so callers may wipe the same secret twice.
void wipe(std::string &secret) {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

// The match is exact and case-sensitive: "nla", an empty text and an unknown word all give
// SECURITY_AUTO.
SecurityMode security_mode_from_text(std::string_view text) {
    if (text == "RDP") return SECURITY_RDP;
    if (text == "TLS") return SECURITY_TLS;
    if (text == "NLA") return SECURITY_NLA;
    if (text == "AAD") return SECURITY_AAD;
    return SECURITY_AUTO;
}

// A port written in the address wins over the separate one: "srv:3390" with port text "3391" gives
// 3390. The separate text is still checked first, so a bad one fails the call even when the inline
// port would have replaced it.
common::Result<std::pair<std::string, uint16_t>> parse_address_and_port(std::string_view address,
                                                                        std::string_view port_text) {
    std::string_view host = trim(address);
    if (host.empty()) return common::fail("Server address is required");
    std::string_view port_trimmed = trim(port_text);
    uint16_t port = 3389;
    if (!port_trimmed.empty()) {
        auto parsed = parse_port(port_trimmed);
        if (!parsed) return common::fail("Port must be a whole number between 1 and 65535");
        port = *parsed;
    }
    // The host ends at the first colon and the whole rest must be a port. "srv:" is therefore
    // refused, as is any text with a second colon.
    size_t colon = host.find(':');
    if (colon == std::string_view::npos) return std::pair{std::string(host), port};
    auto inline_port = parse_port(host.substr(colon + 1));
    if (!inline_port) return common::fail("Inline port must be a whole number between 1 and 65535");
    return std::pair{std::string(host.substr(0, colon)), *inline_port};
}

// Splits at the first backslash, so later ones stay in the user part. A name such as "alice@corp"
// has none and stays whole, with an empty domain. Spaces are cut only at the outer ends.
std::pair<std::string, std::string> split_domain(std::string_view user_name) {
    std::string_view trimmed = trim(user_name);
    size_t backslash = trimmed.find('\\');
    if (backslash == std::string_view::npos) return {"", std::string(trimmed)};
    return {std::string(trimmed.substr(0, backslash)), std::string(trimmed.substr(backslash + 1))};
}

// The values stand in the order rdp, tls, nla, aad.
SecurityLayers security_layers(uint8_t mode) {
    switch (mode) {
        case SECURITY_RDP:
            return {true, false, false, false};
        case SECURITY_TLS:
            return {false, true, false, false};
        case SECURITY_NLA:
            return {false, false, true, false};
        case SECURITY_AAD:
            return {false, false, false, true};
        // SECURITY_AUTO and unknown numbers offer TLS and NLA together. Classic RDP security and
        // AAD are used only when chosen explicitly.
        default:
            return {false, true, true, false};
    }
}

// Meant for a connect that failed; a session that was up gets its text from
// disconnect_text_for_code. Codes with the same remedy share one text.
std::string error_text_for_code(uint32_t code) {
    switch (code) {
        case FREERDP_ERROR_SUCCESS:
            return "The connection ended normally or was cancelled.";
        case FREERDP_ERROR_DNS_ERROR:
        case FREERDP_ERROR_DNS_NAME_NOT_FOUND:
            return "Could not resolve the server name. Check the address for typos and that DNS can reach "
                   "it.";
        case FREERDP_ERROR_CONNECT_FAILED:
        case FREERDP_ERROR_CONNECT_TRANSPORT_FAILED:
            return "Could not reach the remote server. Check that it is powered on, the address and port are "
                   "correct, "
                   "and no firewall is blocking the connection.";
        case FREERDP_ERROR_TLS_CONNECT_FAILED:
            return "A secure (TLS) connection could not be established. The server may use an unsupported "
                   "protocol or "
                   "present an untrusted certificate.";
        case FREERDP_ERROR_AUTHENTICATION_FAILED:
            return "Authentication failed. Check the username and password and try again. For a Microsoft "
                   "Entra (AAD) "
                   "connection this can also mean the Microsoft sign-in could not complete: make sure "
                   "WebKitGTK 4.1 is "
                   "installed and the system CA certificates are available.";
        case FREERDP_ERROR_INSUFFICIENT_PRIVILEGES:
        case FREERDP_ERROR_CONNECT_ACCESS_DENIED:
            return "Access denied. Your account may not have permission to connect to this remote server. "
                   "For a "
                   "Microsoft Entra (AAD) connection this also appears when the Microsoft sign-in window "
                   "could not "
                   "open: make sure WebKitGTK 4.1 is installed on this system.";
        case FREERDP_ERROR_CONNECT_CANCELLED:
            return "The connection was cancelled.";
        case FREERDP_ERROR_SECURITY_NEGO_CONNECT_FAILED:
            return "Security negotiation failed. The server may require a specific security mode — try "
                   "setting the "
                   "connection's Security to TLS, NLA, or AAD.";
        case FREERDP_ERROR_CONNECT_PASSWORD_EXPIRED:
        case FREERDP_ERROR_CONNECT_PASSWORD_CERTAINLY_EXPIRED:
        case FREERDP_ERROR_CONNECT_PASSWORD_MUST_CHANGE:
            return "Your password has expired or must be changed. Update it on the server, then reconnect.";
        case FREERDP_ERROR_CONNECT_KDC_UNREACHABLE:
            return "The domain controller (Kerberos KDC) could not be reached. If this is a Microsoft Entra "
                   "/ "
                   "Azure-joined host, set the connection's Security to AAD; otherwise check that you are on "
                   "the domain "
                   "network or VPN.";
        case FREERDP_ERROR_CONNECT_ACCOUNT_DISABLED:
            return "The account is disabled. Contact your administrator.";
        case FREERDP_ERROR_CONNECT_LOGON_FAILURE:
            return "The server rejected the sign-in. Check the username and password. If this is a Microsoft "
                   "Entra-joined host, set the connection's Security to AAD.";
        case FREERDP_ERROR_CONNECT_WRONG_PASSWORD:
            return "Wrong password. Check your password and try again.";
        case FREERDP_ERROR_CONNECT_ACCOUNT_RESTRICTION:
        case FREERDP_ERROR_CONNECT_LOGON_TYPE_NOT_GRANTED:
            return "Your account is not allowed to sign in to this remote server (logon type or policy "
                   "restriction).";
        case FREERDP_ERROR_CONNECT_ACCOUNT_LOCKED_OUT:
            return "The account is locked out. Contact your administrator or try again later.";
        case FREERDP_ERROR_CONNECT_ACCOUNT_EXPIRED:
            return "The account has expired. Contact your administrator.";
        case FREERDP_ERROR_CONNECT_NO_OR_MISSING_CREDENTIALS:
            return "No credentials were provided. Enter a username and password for this connection.";
        case FREERDP_ERROR_CONNECT_ACTIVATION_TIMEOUT:
            return "The server accepted the connection but did not finish activating the session in time. "
                   "Try again.";
        // This label is the constant defined above. A further case with the same value would not
        // compile, so a FreeRDP name for this code has to replace it.
        case CONNECT_TARGET_BOOTING:
            return "The remote machine is still starting up. Wait a moment and try again.";
        default:
            // Unnamed codes are shown as eight hex digits, so that 0x2FF reads 0x000002FF and can
            // be looked up.
            return fmt::format(
                "Could not connect to the remote server (error 0x{:08X}). Check your network and the "
                "connection's "
                "settings.",
                code);
    }
}

// Nothing is returned for a code that is not a known reason, so the caller can leave the message
// out instead of showing a connect error for a session that had been up.
std::optional<std::string> disconnect_text_for_code(uint32_t code) {
    switch (code) {
        case FREERDP_ERROR_RPC_INITIATED_DISCONNECT:
        case FREERDP_ERROR_RPC_INITIATED_LOGOFF:
        case FREERDP_ERROR_RPC_INITIATED_DISCONNECT_BY_USER:
            return "The remote session was closed.";
        case FREERDP_ERROR_IDLE_TIMEOUT:
        case FREERDP_ERROR_LOGON_TIMEOUT:
            return "The remote session timed out.";
        case FREERDP_ERROR_DISCONNECTED_BY_OTHER_CONNECTION:
            return "Someone else connected to this session.";
        case FREERDP_ERROR_SERVER_DENIED_CONNECTION:
            return "The server ended the connection.";
        case FREERDP_ERROR_LOGOFF_BY_USER:
            return "You were signed out of the remote session.";
        default:
            return std::nullopt;
    }
}

// Null without an instance or context; the methods that write settings test for this before they
// use the result.
rdpSettings *RdpClient::settings() const {
    return instance_ && instance_->context ? instance_->context->settings : nullptr;
}

// All input is parsed and checked before the first setting is written, so a refused value leaves
// the FreeRDP settings as they were.
common::Result<void> RdpClient::set_credentials(std::string_view address, std::string_view port_text,
                                                std::string_view user_name, std::string_view password,
                                                uint8_t security_mode) {
    rdpSettings *settings = this->settings();
    if (!settings) return common::fail("Failed to access RDP settings");
    auto target = parse_address_and_port(address, port_text);
    if (!target) return std::move(target).error();
    // The split comes before the checks, so the length limit applies to domain and user
    // separately. The password is never trimmed, since spaces may belong to it.
    auto [domain, user] = split_domain(user_name);

    auto host_text = checked(target->first);
    if (!host_text) return std::move(host_text).error();
    auto user_text = checked(user);
    if (!user_text) return std::move(user_text).error();
    auto password_text = checked(password);
    if (!password_text) return std::move(password_text).error();
    auto domain_text = checked(domain);
    if (!domain_text) {
        // This is the one failure that happens while a copy of the password exists; the earlier
        // returns come before the copy is made.
        wipe(*password_text);
        return std::move(domain_text).error();
    }

    freerdp_settings_set_string(settings, FreeRDP_ServerHostname, host_text->c_str());
    freerdp_settings_set_uint32(settings, FreeRDP_ServerPort, target->second);
    freerdp_settings_set_string(settings, FreeRDP_Username, user_text->c_str());
    freerdp_settings_set_string(settings, FreeRDP_Domain, domain_text->c_str());
    freerdp_settings_set_string(settings, FreeRDP_Password, password_text->c_str());
    // FreeRDP keeps its own copy of each string, so the local one can be wiped as soon as it is
    // set.
    wipe(*password_text);

    SecurityLayers layers = security_layers(security_mode);
    // Negotiation stays on in every mode; the flags below decide what it may choose from. Each is
    // written even when false, because otherwise FreeRDP's default for that layer would stay in
    // force.
    freerdp_settings_set_bool(settings, FreeRDP_NegotiateSecurityLayer, TRUE);
    freerdp_settings_set_bool(settings, FreeRDP_RdpSecurity, layers.rdp);
    freerdp_settings_set_bool(settings, FreeRDP_UseRdpSecurityLayer, layers.rdp);
    freerdp_settings_set_bool(settings, FreeRDP_TlsSecurity, layers.tls);
    freerdp_settings_set_bool(settings, FreeRDP_NlaSecurity, layers.nla);
    freerdp_settings_set_bool(settings, FreeRDP_ExtSecurity, FALSE);
    freerdp_settings_set_bool(settings, FreeRDP_AadSecurity, layers.aad);
    // Only AAD needs an access token. During the connect FreeRDP then asks for it through
    // app_get_access_token_cb.
    if (layers.aad) {
        ffi_register_aad_callback(instance_);
        ffi_set_app_access_token_cb(app_get_access_token_cb);
    }
    return {};
}

void RdpClient::set_redirection_settings(bool clipboard, bool audio, bool microphone) {
    rdpSettings *settings = this->settings();
    if (!settings) return;
    freerdp_settings_set_bool(settings, FreeRDP_RedirectClipboard, clipboard);
    if (clipboard) ffi_add_cliprdr_channel(settings);
    freerdp_settings_set_bool(settings, FreeRDP_AudioPlayback, audio);
    // Sound is never left playing at the server's own console. With audio off both playback
    // settings are false, so the session has no sound at all.
    freerdp_settings_set_bool(settings, FreeRDP_RemoteConsoleAudio, FALSE);
    freerdp_settings_set_bool(settings, FreeRDP_AudioCapture, microphone);
}

// Success does not mean that a drive was added: no share, the environment switch, an unreadable
// policy and a disabled policy all return success, and the session goes on without the folder. An
// error, by contrast, makes run_session_steps give up before connecting.
common::Result<void> RdpClient::set_drive_redirection(const std::optional<drive::ShareSpec> &share) {
    if (!share) return {};
    // The value is copied before it is lowercased, because the text getenv returns must not be
    // changed. "1", "true" and "TRUE" switch sharing off; "yes" or "0" have no effect.
    if (const char *disabled = std::getenv("QUINTARIS_DISABLE_DRIVE")) {
        std::string value = disabled;
        std::transform(value.begin(), value.end(), value.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (value == "1" || value == "true") {
            log()->warn("Drive redirection is disabled via QUINTARIS_DISABLE_DRIVE");
            return {};
        }
    }
    drive::DrivePolicy policy = drive::load_effective_policy();
    // Tested before enabled, so that a policy that could not be read never leads to a shared
    // folder.
    if (policy.load_error) {
        log()->warn("Drive redirection refused: policy file unreadable ({})", *policy.load_error);
        return {};
    }
    if (!policy.enabled) return {};
    if (!settings()) return common::fail("Failed to access RDP settings");
    // The label and path go to FreeRDP as C strings. A null byte would cut them short, and a
    // shortened path could name a different folder.
    if (share->label.find('\0') != std::string::npos) return common::fail("Invalid drive label CString");
    std::string path = common::utf8::lossy(share->path.string());
    if (path.find('\0') != std::string::npos) return common::fail("Invalid drive path CString");
    // The policy can only tighten the share: a writable folder becomes read-only under
    // force_read_only, but a read-only one never becomes writable.
    const bool read_only = share->read_only || policy.force_read_only;
    // Has to come before the device is added. It is an error and not a quiet skip, so the user
    // learns why the folder is missing and can switch it off.
    if (!ffi::shared_folder_entry_in_place()) {
        log()->error("Drive {} not offered: FreeRDP would serve it with its own drive device", share->label);
        return common::fail(std::string(SHARED_FOLDER_UNAVAILABLE_TEXT));
    }
    if (!ffi_add_drive_device(instance_->context, share->label.c_str(), path.c_str(), read_only))
        return common::fail("Failed to add the shared folder to the session");
    return {};
}

void RdpClient::set_time_outs(const TimeOuts &time_outs) {
    // These two are kept in the client itself, so they are set even when there are no FreeRDP
    // settings to write.
    connect_deadline_ = time_outs.connect_deadline;
    liveness_ = {time_outs.ask_server_after, time_outs.unanswered_limit};
    rdpSettings *settings = this->settings();
    if (!settings) return;
    // Units differ between these settings: the connect and acknowledge time-outs are in
    // milliseconds, the keep-alive delay and interval in seconds. With the defaults, 15 s of quiet
    // and 6 probes 5 s apart make 45 s, the same as the 45,000 ms acknowledge limit.
    freerdp_settings_set_uint32(settings, FreeRDP_TcpConnectTimeout,
                                uint32_t(time_outs.connect_deadline.count()));
    freerdp_settings_set_bool(settings, FreeRDP_TcpKeepAlive, TRUE);
    freerdp_settings_set_uint32(settings, FreeRDP_TcpKeepAliveDelay,
                                uint32_t(time_outs.keep_alive_idle.count()));
    freerdp_settings_set_uint32(settings, FreeRDP_TcpKeepAliveInterval,
                                uint32_t(time_outs.keep_alive_interval.count()));
    freerdp_settings_set_uint32(settings, FreeRDP_TcpKeepAliveRetries, time_outs.keep_alive_probes);
    freerdp_settings_set_uint32(settings, FreeRDP_TcpAckTimeout,
                                uint32_t(time_outs.unacknowledged_limit.count()));
}

// Without an instance or context the result is 0, which is FREERDP_ERROR_SUCCESS and gets that
// code's text.
uint32_t RdpClient::last_error_code() const {
    return instance_ && instance_->context ? freerdp_get_last_error(instance_->context) : 0;
}

std::string RdpClient::get_last_error_message() const { return error_text_for_code(last_error_code()); }

std::optional<std::string> RdpClient::get_disconnect_reason_message() const {
    return disconnect_text_for_code(last_error_code());
}

// The record must outlive this object, which keeps a reference to it. On failure get() returns
// null and the record has not been touched.
SessionInstance::SessionInstance(SessionRecord &session) : session_(session) {
    instance_ = freerdp_new();
    if (!instance_) return;
    // Must be set before freerdp_context_new, which allocates this many bytes. With the default
    // size, the record pointer written below would land beyond the context.
    instance_->ContextSize = sizeof(SessionContext);
    ffi_set_preconnect_cb(instance_, ffi::pre_connect);
    ffi_set_postconnect_cb(instance_, ffi::post_connect);
    ffi_set_postdisconnect_cb(instance_, ffi::post_disconnect);
    ffi_register_certificate_callbacks(instance_);
    ffi_set_app_cert_verify_cb(app_verify_certificate_cb);
    if (!freerdp_context_new(instance_)) {
        // There is no context to free here, only the instance. Setting the pointer to null makes
        // the destructor do nothing.
        freerdp_free(instance_);
        instance_ = nullptr;
        return;
    }
    // The cast relies on SessionContext beginning with FreeRDP's rdpContext. The pointer is stored
    // before any connect, so that hooks given only FreeRDP's structures can find their session.
    reinterpret_cast<SessionContext *>(instance_->context)->record = &session;
    ffi_watch_server_traffic(instance_->context);
    ffi_watch_server_heartbeat(instance_);
    // Comes last, so the record only ever holds an instance that is fully set up.
    session.set_instance(instance_);
}

// After an ordinary disconnect this is a second call of post_disconnect, which therefore has to
// cope with a GDI that is already gone.
SessionInstance::~SessionInstance() {
    if (!instance_) return;
    // A connect that failed after the GDI was set up never reaches PostDisconnect.
    ffi::post_disconnect(instance_);
    // The record lets go of the pointer before the memory is freed, so nobody can pick up a dead
    // instance from it.
    session_.set_instance(nullptr);
    freerdp_context_free(instance_);
    freerdp_free(instance_);
}

namespace {

// The instance is declared before the client that borrows it, so it is destroyed after it on every
// return. All settings have to be in place before connect_and_run, since the connect works from
// them.
SessionOutcome run_session_steps(SessionConfig &config, SessionRecord &record) {
    SessionInstance session(record);
    if (!session.get()) {
        wipe(config.password);
        return {SessionEnd::InitFailed, "Failed to create the FreeRDP instance or its context"};
    }
    RdpClient client(session.get());
    auto credentials = client.set_credentials(config.address, config.port_text, config.user_name,
                                              config.password, config.security_mode);
    // Done before the result is looked at, so the password is gone on success and failure alike
    // and does not stay in config while the session runs.
    wipe(config.password);
    if (!credentials) return {SessionEnd::SettingsRefused, credentials.error().joined()};
    client.set_redirection_settings(config.clipboard, config.audio, config.microphone);
    if (auto drive = client.set_drive_redirection(config.share); !drive) {
        log()->error("Failed to configure drive redirection: {}", drive.error().joined());
        return {SessionEnd::SettingsRefused, drive.error().joined()};
    }
    client.set_time_outs(config.time_outs);
    rdpSettings *settings = session.get()->context->settings;
    freerdp_settings_set_uint32(settings, FreeRDP_KeyboardLayout, config.keyboard_layout);
    // When off, both settings keep FreeRDP's defaults.
    if (config.adaptive_resolution) {
        freerdp_settings_set_bool(settings, FreeRDP_SupportDisplayControl, TRUE);
        freerdp_settings_set_bool(settings, FreeRDP_DynamicResolutionUpdate, TRUE);
    }
    auto run = client.connect_and_run(record);
    // A session that came up and then broke was lost, whatever FreeRDP's error for the failed read
    // or write says: it is not a connect error, and the server was reached.
    if (run && *run == RunEnd::Ended) return {SessionEnd::Ended, client.get_disconnect_reason_message()};
    if (run) return {SessionEnd::Lost, client.get_disconnect_reason_message(), client.lost_description()};
    // From here on the connect has failed, and the most specific cause is reported first: a
    // rejected certificate, then a server that does not speak RDP, then FreeRDP's last error.
    // Parsing the address again gives the same host and port that set_credentials used, which the
    // rejection is looked up by.
    auto target = parse_address_and_port(config.address, config.port_text);
    std::optional<std::string> rejection;
    if (target) rejection = security::tofu::take_last_rejection_for_host(target->first, target->second);
    if (rejection) return {SessionEnd::ConnectFailed, *rejection};
    if (record.server().answered_by_foreign_server())
        return {SessionEnd::ConnectFailed, std::string(NOT_AN_RDP_SERVER_TEXT)};
    return {SessionEnd::ConnectFailed, client.get_last_error_message()};
}

}  // namespace

// Takes the config by value, so the password wiped here is this call's own copy; the caller's copy
// is the caller's to wipe. Exceptions become an InitFailed outcome, so the caller always gets a
// result.
SessionOutcome run_session(SessionConfig config, SessionRecord &session) {
    SessionOutcome outcome;
    try {
        outcome = run_session_steps(config, session);
    } catch (const std::exception &error) {
        log()->error("rdp: session of tab {} failed: {}", session.tab(), error.what());
        outcome = {SessionEnd::InitFailed, std::string("Internal error: ") + error.what()};
    } catch (...) {
        log()->error("rdp: session of tab {} failed", session.tab());
        outcome = {SessionEnd::InitFailed, "Internal error"};
    }
    // Needed when an exception came before the wipe in run_session_steps; otherwise the string is
    // already empty.
    wipe(config.password);
    // Input sent to a session that never ran finds the queue closed, as after one that ran.
    session.close_input();
    return outcome;
}

// FreeRDP is C code, so no exception may leave this function. Null texts are treated as empty
// strings, and a null PEM as an empty one.
DWORD app_verify_certificate_cb(const char *host, UINT16 port, const char *subject, const char *issuer,
                                const char *fingerprint, const char *pem) {
    auto as_text = [](const char *value) { return value ? common::utf8::lossy(value) : std::string(); };
    try {
        const security::tofu::PresentedCert cert{as_text(fingerprint), as_text(subject), as_text(issuer),
                                                 security::tofu::chain_from_pem(pem ? pem : "")};
        const int decision = security::tofu::verify_or_pin(as_text(host), port, cert);
        // Only the pin store keeps certificates: FreeRDP is told "this session" for every
        // acceptance, so it never saves one in a store of its own that later connects would
        // trust without asking.
        return decision == security::tofu::DECISION_REJECT ? 0 : DWORD(security::tofu::DECISION_SESSION_ONLY);
    } catch (...) {
        // 0 refuses the certificate, so an error while checking it ends in a rejection.
        return 0;
    }
}

// Returns TRUE only when request_access_token reports that it has written the token. The token
// type and count are not used, and req_cnf is passed on unchecked, even when null.
BOOL app_get_access_token_cb(freerdp *instance, AccessTokenType, char **token, size_t, const char *scope,
                             const char *req_cnf) {
    if (!scope || !token) return FALSE;
    switch (signin::aad_login::request_access_token(scope, req_cnf, token)) {
        case signin::aad_login::TokenStatus::Written:
            return TRUE;
        case signin::aad_login::TokenStatus::Cancelled:
            // A closed sign-in window ends the attempt as cancelled, never with a stand-in token.
            if (instance && instance->context)
                freerdp_set_last_error_if_not(instance->context, FREERDP_ERROR_CONNECT_CANCELLED);
            return FALSE;
        // Sets no error here, unlike a cancelled sign-in, so whatever FreeRDP records for the
        // failed connect is what the user is told.
        case signin::aad_login::TokenStatus::Failed:
            return FALSE;
    }
    // Reached only by a value outside the enum. Without a default case, the compiler can warn when
    // a new status is not handled above.
    return FALSE;
}

}  // namespace rdp::client
