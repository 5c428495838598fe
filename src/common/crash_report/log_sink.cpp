/*
 * Sorts log lines by level for the current client: errors and above become events of their own,
 * info and warnings become breadcrumbs, and lower levels, lines with the input-debug prefix and
 * lines logged while there is no client are dropped.
 */
#include "common/crash_report/log_sink.h"

#include <string_view>

#include "common/crash_report/crash_reporting.h"

namespace common::crash_report {
namespace {

constexpr std::string_view INPUT_DEBUG_PREFIX = "input-debug: ";

}  // namespace

void CrashLogSink::sink_it_(const spdlog::details::log_msg &message) {
    const auto level = message.level;
    // `off` is the highest level value, so without its own test it would pass as an error below.
    if (level < spdlog::level::info || level == spdlog::level::off) return;
    const std::string_view text(message.payload.data(), message.payload.size());
    if (text.substr(0, INPUT_DEBUG_PREFIX.size()) == INPUT_DEBUG_PREFIX) return;
    auto client = current_client();
    if (!client) return;
    const std::string_view logger(message.logger_name.data(), message.logger_name.size());
    if (level >= spdlog::level::err) {
        client->capture(log_event(client->options().release, logger, text));
        return;
    }
    const double timestamp = std::chrono::duration<double>(message.time.time_since_epoch()).count();
    client->add_breadcrumb({timestamp, level == spdlog::level::warn ? "warning" : "info", std::string(logger),
                            std::string(text)});
}

}  // namespace common::crash_report
