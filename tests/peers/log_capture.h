#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>

#include <memory>
#include <string>
#include <vector>

#include "common/log.h"

namespace peers {

// Collects the messages every logger writes while it lives.
class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1024)) {
        sink_->set_pattern("%l %v");
        common::log::attach_sink(sink_);
    }
    ~LogCapture() { common::log::detach_sink(sink_); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // "level message" lines, oldest first.
    std::vector<std::string> lines() const { return sink_->last_formatted(); }

    bool contains(const std::string &text) const {
        for (const auto &line : lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace peers
