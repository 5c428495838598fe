#include "rdp/wlog_bridge.h"

#include "common/log.h"
#include "rdp/freerdp_library.h"

#include <winpr/wlog.h>

#include <array>
#include <mutex>
#include <string>

namespace rdp::wlog {
namespace {

struct Routine {
    std::string_view tag;
    std::string_view function;
};

// What FreeRDP says on every normal connect, with whatever level it gives it.
constexpr std::array ROUTINE = {
    // Certificate checks: the pin store decides and says what it decided.
    Routine{"com.freerdp.crypto", "verify_cb"},
    Routine{"com.freerdp.crypto", "x509_utils_from_pem"},
    Routine{"com.freerdp.crypto", "tls_print_certificate_name_mismatch_error"},
    Routine{"com.freerdp.crypto", "tls_print_new_certificate_warn"},
    Routine{"com.freerdp.crypto", "tls_print_certificate_error"},
    // Notes on how OpenSSL was built (no MD4 or RC4 in OpenSSL 3's default provider).
    Routine{"com.winpr.crypto.hash", "winpr_Digest_Init_Internal"},
    Routine{"com.freerdp.core.rdp", "log_build_warn"},
    Routine{"com.freerdp.core.rdp", "log_build_warn_hash"},
    Routine{"com.freerdp.core.rdp", "log_build_warn_hmac"},
    Routine{"com.freerdp.core.rdp", "log_build_warn_cipher"},
    // Negotiate tries Kerberos before NTLM.
    Routine{"com.winpr.sspi.Kerberos", "kerberos_AcquireCredentialsHandleA"},
    // Servers that skip optional steps of the connection sequence.
    Routine{"com.freerdp.core.connection", "rdp_client_connect_auto_detect"},
    Routine{"com.freerdp.core.license", "license_read_binary_blob_data"},
    // Updates that a server (xrdp) sends while the connection is being finalised again after a
    // desktop resize, and dynamic channels that it opens without a handler for every event.
    Routine{"com.freerdp.core.rdp", "rdp_handle_sc_flags"},
    Routine{"com.freerdp.channels.drdynvc.client", "check_open_close_receive"},
    // Progress of the graphics and channel set-up.
    Routine{"com.freerdp.gdi", "gdi_init_ex"},
    Routine{"com.freerdp.channels.drdynvc.client", "dvcman_load_addin"},
};

spdlog::level::level_enum matching_level(uint32_t wlog_level) {
    switch (wlog_level) {
        case WLOG_TRACE:
            return spdlog::level::trace;
        case WLOG_DEBUG:
            return spdlog::level::debug;
        case WLOG_INFO:
            return spdlog::level::info;
        case WLOG_WARN:
            return spdlog::level::warn;
        case WLOG_ERROR:
            return spdlog::level::err;
        default:
            return spdlog::level::critical;
    }
}

BOOL write_message(const wLogMessage *message) {
    if (!message || message->Type != WLOG_MESSAGE_TEXT || !message->TextString) return TRUE;
    const std::string_view tag = message->PrefixString ? message->PrefixString : "";
    const std::string_view function = message->FunctionName ? message->FunctionName : "";
    const auto level = level_for(message->Level, tag, function);
    const auto logger = common::log::get(tag.empty() ? std::string("freerdp") : std::string(tag));
    if (logger->should_log(level)) logger->log(level, "{}", message->TextString);
    return TRUE;
}

// Routes WLog to the logger at the program's level; FreeRDP is loaded.
void route_now() {
    wLog *root = WLog_GetRoot();
    if (!root) return;
    static std::once_flag ONCE;
    std::call_once(ONCE, [root] {
        static wLogCallbacks CALLBACKS = {nullptr, nullptr, write_message, nullptr};
        if (!WLog_SetLogAppenderType(root, WLOG_APPENDER_CALLBACK)) return;
        WLog_ConfigureAppender(WLog_GetLogAppender(root), "callbacks", &CALLBACKS);
        // The prefix is the tag alone: it names the logger the message goes to.
        WLog_Layout_SetPrefixFormat(root, WLog_GetLogLayout(root), "%mn");
    });
    WLog_SetLogLevel(root, wlog_level_for(common::log::level_from_env()));
}

}  // namespace

spdlog::level::level_enum level_for(uint32_t wlog_level, std::string_view tag, std::string_view function) {
    const auto level = matching_level(wlog_level);
    if (level <= spdlog::level::debug) return level;
    for (const Routine &routine : ROUTINE)
        if (routine.tag == tag && routine.function == function) return spdlog::level::debug;
    return level;
}

uint32_t wlog_level_for(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
            return WLOG_TRACE;
        case spdlog::level::debug:
            return WLOG_DEBUG;
        case spdlog::level::info:
            return WLOG_INFO;
        case spdlog::level::warn:
            return WLOG_WARN;
        case spdlog::level::err:
            return WLOG_ERROR;
        case spdlog::level::critical:
            return WLOG_FATAL;
        default:
            return WLOG_OFF;
    }
}

void route_to_logger() { freerdp_library().when_loaded(route_now); }

}  // namespace rdp::wlog
