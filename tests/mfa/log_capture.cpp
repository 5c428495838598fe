#include "log_capture.h"

#include "common/log.h"

namespace mfa_test {

LogCapture::LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1024)) {
    sink_->set_pattern("%v");
    common::log::attach_sink(sink_);
    for (const char *area : {"rdp::aad", "signin::mfa"})
        common::log::get(area)->set_level(spdlog::level::trace);
}

LogCapture::~LogCapture() { common::log::detach_sink(sink_); }

std::vector<std::string> LogCapture::lines() const {
    std::vector<std::string> lines = sink_->last_formatted();
    for (auto &line : lines)
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return lines;
}

bool LogCapture::contains_text(const std::string &fragment) const {
    for (const auto &line : lines())
        if (line.find(fragment) != std::string::npos) return true;
    return false;
}

}  // namespace mfa_test
