/*
 * Keeps recent log output in memory so that a test can look at it. A capture registers its buffer
 * with one sink shared by the process, the sink formats incoming messages into the registered
 * buffers, and readers copy the lines out. Logging takes the sink's lock first and a buffer's lock
 * second; reading takes the buffer's lock alone.
 */
#include "peers/log_capture.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "common/log.h"

namespace peers {

struct LogCapture::Lines {
    explicit Lines(const std::string &pattern)
        : formatter(
              std::make_unique<spdlog::pattern_formatter>(pattern, spdlog::pattern_time_type::local, "")) {}

    // Guards the formatter and the kept lines, which the logging threads write while a test reads.
    std::mutex mutex;
    const std::unique_ptr<spdlog::formatter> formatter;
    std::deque<std::string> kept;
};

namespace {

constexpr size_t KEPT_LINES = 1024;

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    void add(std::shared_ptr<LogCapture::Lines> lines) {
        std::lock_guard lock(mutex_);
        captures_.push_back(std::move(lines));
    }
    void remove(const LogCapture::Lines *lines) {
        std::lock_guard lock(mutex_);
        std::erase_if(captures_, [lines](const auto &capture) { return capture.get() == lines; });
    }

protected:
    // Runs with the sink's mutex held by base_sink, so captures_ cannot change during the loop.
    void sink_it_(const spdlog::details::log_msg &message) override {
        for (const auto &capture : captures_) {
            spdlog::memory_buf_t text;
            std::lock_guard lock(capture->mutex);
            capture->formatter->format(message, text);
            std::string line(text.data(), text.size());
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            capture->kept.push_back(std::move(line));
            // The 1025th line drops the first, so 1024 remain.
            if (capture->kept.size() > KEPT_LINES) capture->kept.pop_front();
        }
    }
    void flush_() override {}

private:
    std::vector<std::shared_ptr<LogCapture::Lines>> captures_;
};

CaptureSink &capture_sink() {
    // The first capture attaches the sink; it stays attached afterwards, even with no capture
    // registered.
    static const auto SINK = [] {
        auto sink = std::make_shared<CaptureSink>();
        common::log::attach_sink(sink);
        return sink;
    }();
    return *SINK;
}

}  // namespace

LogCapture::LogCapture(const std::string &pattern) : lines_(std::make_shared<Lines>(pattern)) {
    capture_sink().add(lines_);
}

LogCapture::~LogCapture() { capture_sink().remove(lines_.get()); }

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(lines_->mutex);
    return {lines_->kept.begin(), lines_->kept.end()};
}

bool LogCapture::contains(const std::string &text) const {
    // Searches a copy, so logging is not held up meanwhile.
    for (const auto &line : lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace peers
