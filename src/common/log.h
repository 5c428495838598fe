#pragma once

#include <spdlog/spdlog.h>

#include <memory>
#include <string>

// Process-wide logging: one spdlog logger per area, named by the area's module path
// ("db", "rdp::client", ...), all writing through the same sinks.
namespace common::log {

// Installs the sinks once: standard output (colours unless NO_COLOR is non-empty) and the
// forwarding sink that the crash-report client attaches to. The level comes from
// QUINTARIS_LOG ("trace", "debug", "info", "warn", "error", "critical", "off"); unset or
// unknown gives "info". A second call returns false and changes nothing.
bool init();

// The logger of one area. Usable before init(): such loggers write nowhere until it runs.
std::shared_ptr<spdlog::logger> get(const std::string &area);

// The level filter QUINTARIS_LOG asks for.
spdlog::level::level_enum level_from_env();

// Adds a sink behind every logger (the crash-report client's breadcrumb sink).
void attach_sink(spdlog::sink_ptr sink);

}  // namespace common::log
