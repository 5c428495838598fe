#pragma once

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>

namespace common::crash_report {

// Forwards log lines to the current crash-report client (see install_log_sink).
class CrashLogSink : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg &message) override;
    void flush_() override {}
};

}  // namespace common::crash_report
