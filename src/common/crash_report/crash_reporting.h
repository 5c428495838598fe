#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/crash_report/client.h"

// Starting and stopping the process's crash-report client.
//
// Configuration (read at every start):
// - QUINTARIS_CRASH_DSN: the service endpoint; when the variable is not set, the build's
//   QUINTARIS_CRASH_DSN option. Empty or invalid: the client does not start. Why is logged once
//   per process, where logging has begun (a start-up's first try comes before it).
// - TERVIK_DISABLE_CRASH_REPORTS: present with any value, the client never starts.
// - QUINTARIS_CRASH_CA_FILE: for tests only, a PEM file of CA certificates trusted in place of
//   the system's store (a throw-away CA of a loopback service). Honoured only when set.
namespace common::crash_report {

inline constexpr const char *RELEASE_NAME = "Quintaris@0.4.1";
// Releasing a guard waits at most this long for queued reports.
inline constexpr std::chrono::milliseconds SHUTDOWN_TIMEOUT{2000};

// The handle of a running client. While it exists the client is the process's current one;
// releasing it sends what is queued (waiting at most SHUTDOWN_TIMEOUT) and stops the client.
class CrashReportGuard {
public:
    explicit CrashReportGuard(std::shared_ptr<Client> client);
    ~CrashReportGuard();
    CrashReportGuard(CrashReportGuard &&other) noexcept = default;
    CrashReportGuard &operator=(CrashReportGuard &&other) noexcept;
    CrashReportGuard(const CrashReportGuard &) = delete;
    CrashReportGuard &operator=(const CrashReportGuard &) = delete;

private:
    void release();
    std::shared_ptr<Client> client_;
};

// The UI thread's slot for the guard of the running client, shared by start-up and the
// preference handlers.
using CrashGuardSlot = std::shared_ptr<std::optional<CrashReportGuard>>;

// Starts a client with the configured endpoint, the release RELEASE_NAME, every event sent, at
// most 100 breadcrumbs and the scrubber as before-send hook, and makes it current. None when
// reporting is switched off by the environment or no usable endpoint is configured.
std::optional<CrashReportGuard> init_crash_reporting();

// Whether init_crash_reporting can start a client: reporting is not switched off by the
// environment and the configured endpoint is usable. Without one there is nobody to send to, so
// nothing is asked and the help dialog says reporting is not available.
bool crash_reporting_available();

// As init_crash_reporting, with options given by the caller; the environment's kill switch
// still wins.
std::optional<CrashReportGuard> start_crash_reporting(ClientOptions options);

// The current client, if one runs.
std::shared_ptr<Client> current_client();

// Adds the log sink that forwards to the current client, once: error and critical lines become
// events, warning and info lines breadcrumbs; debug, trace and "input-debug: " lines are never
// forwarded; with no client running, lines are dropped.
void install_log_sink();

}  // namespace common::crash_report
