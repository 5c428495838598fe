#pragma once

#include <filesystem>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>

// The crash log: one record per fatal error (an uncaught exception, a panic or a fatal signal)
// on any thread, appended to "crash.log" in the per-user data directory.
namespace diagnostics {

// A fatal internal error that remembers where it was raised.
class Panic : public std::runtime_error {
public:
    explicit Panic(const std::string &message, std::source_location where = std::source_location::current())
        : std::runtime_error(message), where_(where) {}
    const std::source_location &where() const { return where_; }

private:
    std::source_location where_;
};

inline constexpr std::uintmax_t CRASH_LOG_LIMIT = 1024 * 1024;

std::optional<std::filesystem::path> crash_log_path();

// Names the calling thread for crash records (and for the system, cut to 15 bytes).
void name_current_thread(const std::string &name);
// Names the calling thread "main" for crash records only: the system's name of a process's main
// thread is the process's own (what ps, top and pgrep show), which stays the program's.
void name_main_thread();

// Installs, once, the handlers that record a fatal error before handing it on: the terminate
// handler (uncaught exceptions) and the handlers of SIGSEGV, SIGBUS, SIGFPE and SIGILL.
void install_panic_logger();

// Appends one record for a fatal error; never fails. Used by the handlers.
void record_fatal_error(const std::string &message, const std::string &location);

// Formats one record exactly as it is written.
std::string format_record(const std::string &thread, const std::string &location, const std::string &message,
                          long long unix_seconds);

}  // namespace diagnostics
