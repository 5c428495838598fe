#pragma once

#include <memory>
#include <string>
#include <vector>

namespace peers {

// Collects what every logger writes while it lives: the last 1024 messages, each formatted by
// `pattern` ("level message" unless given) without the line ends it closes with. The captures
// share one sink, attached behind every logger once, that hands each message to those alive.
class LogCapture {
public:
    explicit LogCapture(const std::string &pattern = "%l %v");
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Oldest first.
    std::vector<std::string> lines() const;
    bool contains(const std::string &text) const;

    struct Lines;

private:
    std::shared_ptr<Lines> lines_;
};

}  // namespace peers
