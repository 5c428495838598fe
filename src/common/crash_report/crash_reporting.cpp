/*
 * Holds the process-wide current client and ties its life to a guard. A start checks the kill
 * switch, installs the fatal hooks, starts the client and makes it current, taking signal reports
 * away from the one before. Releasing the guard goes the other way: the client stops being
 * current, then closes. CURRENT changes under CURRENT_MUTEX, and readers take a shared_ptr copy,
 * so a client in use stays alive after it has been replaced.
 */
#include "common/crash_report/crash_reporting.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <exception>
#include <mutex>
#include <typeinfo>

#include "common/crash_report/fatal_hooks.h"
#include "common/crash_report/log_sink.h"
#include "common/log.h"

#ifndef QUINTARIS_CRASH_DSN_DEFAULT
#define QUINTARIS_CRASH_DSN_DEFAULT ""
#endif

namespace common::crash_report {
namespace {

constexpr const char *KILL_SWITCH = "TERVIK_DISABLE_CRASH_REPORTS";

std::mutex CURRENT_MUTEX;
std::shared_ptr<Client> CURRENT;

std::shared_ptr<spdlog::logger> logger() { return common::log::get("crash_report"); }

// Says why the client does not start, once per process and reason.
void say_once(std::once_flag &flag, const std::string &text) {
    std::call_once(flag, [&] { logger()->warn("{}", text); });
}

std::string configured_dsn() {
    // A variable that is set but empty still wins over the build's default.
    if (const char *value = std::getenv("QUINTARIS_CRASH_DSN")) return value;
    return QUINTARIS_CRASH_DSN_DEFAULT;
}

std::string configured_ca_file() {
    const char *value = std::getenv("QUINTARIS_CRASH_CA_FILE");
    return value ? value : "";
}

std::string demangled_type(const std::type_info *type) {
    if (!type) return "unknown exception";
    int status = 0;
    char *name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    // __cxa_demangle returns malloc'ed memory, hence the free below; when it fails, the mangled
    // name is used.
    std::string out = status == 0 && name ? name : type->name();
    std::free(name);
    return out;
}

// On the failing thread: the uncaught exception as a fatal event, sent before the process ends.
void capture_uncaught_exception() {
    auto client = current_client();
    // On the sender thread, wait_sent below would wait for a ticket that only this same thread can
    // handle.
    if (!client || client->on_sender_thread()) return;
    std::string type = "std::terminate";
    std::string value = "terminate called without an active exception";
    // Without an active exception the two default texts above stand.
    if (auto error = std::current_exception()) {
        type = demangled_type(abi::__cxa_current_exception_type());
        value = "<non-string panic payload>";
        // Rethrowing is how the text of the type-erased exception is reached. After throw 42 the
        // type is reported as int and the value stays the placeholder.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &exception) {
            value = exception.what();
        } catch (const std::string &text) {
            value = text;
        } catch (const char *text) {
            if (text) value = text;
        } catch (...) {
        }
    }
    char thread_name[16] = {};
    prctl(PR_GET_NAME, thread_name, 0, 0, 0);
    void *frames[fatal_hooks::MAX_FRAMES];
    const int count = backtrace(frames, fatal_hooks::MAX_FRAMES);
    auto event = fatal_event(client->options().release, type, value, "terminate", thread_name,
                             resolve_frames(frames, count));
    // A dropped event has ticket 0, for which wait_sent returns at once instead of using up the
    // time.
    client->wait_sent(client->capture(std::move(event)), fatal_hooks::FATAL_SEND_WAIT);
}

void make_current(const std::shared_ptr<Client> &client) {
    std::shared_ptr<Client> previous;
    {
        std::lock_guard lock(CURRENT_MUTEX);
        previous = std::exchange(CURRENT, client);
    }
    // The old client must let go before the new one registers; in the other order the last
    // set_receiver call would be the one that switches reception off.
    if (previous) previous->receive_signals(false);
    client->receive_signals(true);
}

void stop_being_current(const std::shared_ptr<Client> &client) {
    std::lock_guard lock(CURRENT_MUTEX);
    // A guard released after a newer start must not clear the newer client.
    if (CURRENT == client) CURRENT.reset();
}

bool switched_off_by_environment() {
    if (!std::getenv(KILL_SWITCH)) return false;
    static std::once_flag SAID;
    say_once(SAID, std::string("Crash reporting is switched off by ") + KILL_SWITCH);
    return true;
}

}  // namespace

CrashReportGuard::CrashReportGuard(std::shared_ptr<Client> client) : client_(std::move(client)) {}

CrashReportGuard::~CrashReportGuard() { release(); }

CrashReportGuard &CrashReportGuard::operator=(CrashReportGuard &&other) noexcept {
    if (this != &other) {
        release();
        client_ = std::move(other.client_);
    }
    return *this;
}

void CrashReportGuard::release() {
    if (!client_) return;
    // Moving the pointer out leaves client_ null, so a second release does nothing.
    auto client = std::move(client_);
    // Cleared before the close, so that current_client no longer hands out a client that refuses
    // events.
    stop_being_current(client);
    client->close(SHUTDOWN_TIMEOUT);
}

std::shared_ptr<Client> current_client() {
    std::lock_guard lock(CURRENT_MUTEX);
    return CURRENT;
}

std::optional<CrashReportGuard> start_crash_reporting(ClientOptions options) {
    if (switched_off_by_environment()) return std::nullopt;
    fatal_hooks::install(capture_uncaught_exception);
    // Copied first because options is moved into the client on the next line.
    const std::string host = options.dsn.host;
    auto client = Client::start(std::move(options));
    make_current(client);
    logger()->info("Crash reporting started (reports go to {})", host);
    return CrashReportGuard(std::move(client));
}

bool crash_reporting_available() {
    // Asks getenv directly instead of calling switched_off_by_environment, so a mere query logs
    // nothing.
    if (std::getenv(KILL_SWITCH)) return false;
    const std::string text = configured_dsn();
    return !text.empty() && parse_dsn(text);
}

std::optional<CrashReportGuard> init_crash_reporting() {
    if (switched_off_by_environment()) return std::nullopt;
    const std::string text = configured_dsn();
    if (text.empty()) {
        static std::once_flag SAID;
        say_once(SAID, "Crash reporting is not configured (no QUINTARIS_CRASH_DSN); no reports are sent");
        return std::nullopt;
    }
    auto dsn = parse_dsn(text);
    if (!dsn) {
        static std::once_flag SAID;
        say_once(SAID, "Crash reporting is not started: " + dsn.error().message());
        return std::nullopt;
    }
    // Formed once, on the first start, and reused by every later one.
    static const std::string RELEASE = RELEASE_NAME;
    ClientOptions options;
    options.dsn = std::move(dsn).value();
    options.release = RELEASE;
    options.ca_file = configured_ca_file();
    return start_crash_reporting(std::move(options));
}

void install_log_sink() {
    static std::once_flag INSTALLED;
    std::call_once(INSTALLED, [] { common::log::attach_sink(std::make_shared<CrashLogSink>()); });
}

}  // namespace common::crash_report
