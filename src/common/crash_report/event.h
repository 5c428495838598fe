#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/crash_report/dsn.h"

// Events in the crash-report service's JSON format, and the envelope that carries one.
namespace common::crash_report {

struct Breadcrumb {
    double timestamp = 0;  // seconds since the Unix epoch
    std::string level;     // "info", "warning"
    std::string category;  // the log area
    std::string message;
};

struct Frame {
    std::uintptr_t address = 0;
    std::string function;     // demangled when known
    std::string module_path;  // the executable or library the address lies in
};

double unix_time_now();

// A new event: id, time, platform, level, release, client name and the system context.
nlohmann::json new_event(std::string_view level, const std::string &release);

// An error-level log line as an event.
nlohmann::json log_event(const std::string &release, std::string_view logger, std::string_view message);

// A fatal error (an uncaught exception or a fatal signal) with the stack of the failing thread,
// innermost frame first.
nlohmann::json fatal_event(const std::string &release, std::string_view type, std::string_view value,
                           std::string_view mechanism, std::string_view thread_name,
                           const std::vector<Frame> &frames);

void attach_breadcrumbs(nlohmann::json &event, const std::vector<Breadcrumb> &breadcrumbs);

// Addresses from backtrace() resolved to function and module names.
std::vector<Frame> resolve_frames(void *const *addresses, int count);

// One event as an envelope: header line, item header line, payload.
std::string envelope(const nlohmann::json &event, const Dsn &dsn);

}  // namespace common::crash_report
