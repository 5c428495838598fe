/*
 * Appends a record of a fatal error to the crash log and then lets the process end the way it
 * would have ended anyway. The terminate handler describes the exception in flight and goes
 * through record_fatal_error with ordinary strings, while the signal handler builds the same
 * layout in a stack buffer from paths stored beforehand. Both take WRITE_GUARD, write through
 * write_record_to and then hand over to the handler that was in place before. install_panic_logger
 * has to run first: it stores those paths and the previous handlers.
 */
#include "shell/diagnostics.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>

#include "common/paths.h"
#include "common/private_files.h"

namespace diagnostics {
namespace {

// Repeats command_line::DISPLAY_VERSION; a new version has to be set in both places, or crash
// records name a different one.
constexpr const char *DISPLAY_VERSION = "0.4.1-beta.2";
constexpr const char *NON_STRING_PAYLOAD = "<non-string panic payload>";
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

thread_local std::string THREAD_NAME;

// Serialises records of this process. A spin flag, not a mutex: the signal path may take it.
std::atomic_flag WRITE_GUARD = ATOMIC_FLAG_INIT;

std::terminate_handler PREVIOUS_TERMINATE = nullptr;
// Runs parallel to FATAL_SIGNALS: entry i is the action that signal i had before installation, and
// on_fatal_signal looks it up by the same index.
struct sigaction PREVIOUS_ACTIONS[std::size(FATAL_SIGNALS)];
std::once_flag INSTALLED;

// Precomputed at install time so that the signal path needs no allocation.
char SIGNAL_LOG_PATH[4096];
char SIGNAL_LOG_DIR[4096];

class WriteLock {
public:
    WriteLock() {
        // The wait is bounded because a signal can interrupt the very thread that holds the flag,
        // which would then wait for itself forever. After 200000 yields the record is written
        // regardless.
        for (int spins = 0; WRITE_GUARD.test_and_set(std::memory_order_acquire) && spins < 200000; ++spins)
            sched_yield();
    }
    ~WriteLock() { WRITE_GUARD.clear(std::memory_order_release); }
};

// Appends, or starts the file afresh when it has grown past the limit. Signal-safe.
void write_record_to(const char *dir, const char *path, const char *data, size_t size) {
    mkdir(dir, 0700);
    struct stat info {};
    // Only a file already past the limit is restarted: at exactly 1048576 bytes the record is
    // still appended, at 1048577 the old content is dropped.
    bool too_big = stat(path, &info) == 0 && std::uintmax_t(info.st_size) > CRASH_LOG_LIMIT;
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (too_big ? O_TRUNC : O_APPEND);
    int fd = open(path, flags, 0600);
    if (fd < 0) return;
    while (size > 0) {
        // A write may take only part of the data, so the rest is retried from where it stopped; an
        // error gives up and leaves a partial record.
        ssize_t written = write(fd, data, size);
        if (written <= 0) break;
        data += written;
        size -= size_t(written);
    }
    close(fd);
}

std::string current_thread_name() { return THREAD_NAME.empty() ? "<unnamed>" : THREAD_NAME; }

long long unix_now() {
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // A clock set before 1970 gives 0, the same as append_number writes for a negative time.
    return seconds < 0 ? 0 : seconds;
}

std::string location_text(const std::source_location &where) {
    return std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" +
           std::to_string(where.column());
}

// The defaults are set first and survive for whatever the handlers below don't recognise. Only a
// Panic carries a location; other exceptions keep "<unknown>:0:0".
void describe_current_exception(std::string &message, std::string &location) {
    location = "<unknown>:0:0";
    message = NON_STRING_PAYLOAD;
    auto error = std::current_exception();
    if (!error) {
        message = "terminate called without an active exception";
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const Panic &panic) {
        message = panic.what();
        location = location_text(panic.where());
    } catch (const std::exception &exception) {
        message = exception.what();
    } catch (const std::string &text) {
        message = text;
    } catch (const char *text) {
        message = text ? text : NON_STRING_PAYLOAD;
    } catch (...) {
    }
}

void on_terminate() {
    std::string message, location;
    describe_current_exception(message, location);
    record_fatal_error(message, location);
    if (PREVIOUS_TERMINATE) PREVIOUS_TERMINATE();
    // Reached only if there is no previous handler or it returns, since a terminate handler must
    // not return. SIGABRT is not among FATAL_SIGNALS, so this adds no second record.
    std::abort();
}

void append_text(char *&out, const char *end, const char *text) {
    while (*text && out < end) *out++ = *text++;
}

// Digits come out lowest first and are then copied backwards: 120 is stored as '0', '2', '1' and
// written as "120". Zero and negative values become "0".
void append_number(char *&out, const char *end, long long value) {
    char digits[24];
    int n = 0;
    if (value <= 0) digits[n++] = '0';
    while (value > 0 && n < 23) {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    }
    while (n > 0 && out < end) *out++ = digits[--n];
}

// Formats into a fixed stack buffer, cutting off whatever doesn't fit, because the heap may be
// unusable or locked when the signal arrives. The layout is that of format_record, so a change to
// one must be made in the other.
void on_fatal_signal(int signal_number) {
    if (SIGNAL_LOG_PATH[0]) {
        char record[1024];
        char *out = record;
        const char *end = record + sizeof record;
        append_text(out, end, "---- Quintaris ");
        append_text(out, end, DISPLAY_VERSION);
        append_text(out, end, " panic ----\n  time (unix): ");
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        append_number(out, end, now.tv_sec);
        append_text(out, end, "\n  thread: ");
        append_text(out, end, THREAD_NAME.empty() ? "<unnamed>" : THREAD_NAME.c_str());
        append_text(out, end, "\n  location: <unknown>:0:0\n  message: fatal signal ");
        append_text(out, end, sigabbrev_np(signal_number) ? sigabbrev_np(signal_number) : "?");
        append_text(out, end, "\n");
        WriteLock lock;
        write_record_to(SIGNAL_LOG_DIR, SIGNAL_LOG_PATH, record, size_t(out - record));
    }
    for (size_t i = 0; i < std::size(FATAL_SIGNALS); ++i)
        if (FATAL_SIGNALS[i] == signal_number) sigaction(signal_number, &PREVIOUS_ACTIONS[i], nullptr);
    // The signal is blocked while its own handler runs, so this one stays pending until the return
    // and then meets the restored action, for instance the default that ends the process.
    raise(signal_number);
}

void copy_path(char *target, size_t size, const std::filesystem::path &path) {
    std::string text = path.string();
    // A path that doesn't fit with its terminator leaves the zeroed target empty; with an empty
    // SIGNAL_LOG_PATH the signal handler skips the record and only passes the signal on.
    if (text.size() >= size) return;
    std::memcpy(target, text.c_str(), text.size() + 1);
}

}  // namespace

std::optional<std::filesystem::path> crash_log_path() {
    auto dir = common::paths::data_dir();
    if (!dir) return std::nullopt;
    return *dir / "crash.log";
}

void name_current_thread(const std::string &name) {
    THREAD_NAME = name;
    // The system accepts at most 15 bytes plus the terminator and rejects longer names outright,
    // hence the cut. Crash records use the full name.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void name_main_thread() { THREAD_NAME = "main"; }

std::string format_record(const std::string &thread, const std::string &location, const std::string &message,
                          long long unix_seconds) {
    return std::string("---- Quintaris ") + DISPLAY_VERSION + " panic ----\n" +
           "  time (unix): " + std::to_string(unix_seconds) + "\n" + "  thread: " + thread + "\n" +
           "  location: " + location + "\n" + "  message: " + message + "\n";
}

void record_fatal_error(const std::string &message, const std::string &location) {
    auto path = crash_log_path();
    if (!path) return;
    (void)common::create_directories(path->parent_path().parent_path(), 0700);
    std::string record = format_record(current_thread_name(), location, message, unix_now());
    // Taken only once the record is complete, so the guard is held for the file access alone.
    WriteLock lock;
    write_record_to(path->parent_path().c_str(), path->c_str(), record.data(), record.size());
}

void install_panic_logger() {
    std::call_once(INSTALLED, [] {
        if (auto path = crash_log_path()) {
            // The signal path can only make the last directory level itself.
            (void)common::create_directories(path->parent_path().parent_path(), 0700);
            copy_path(SIGNAL_LOG_PATH, sizeof SIGNAL_LOG_PATH, *path);
            copy_path(SIGNAL_LOG_DIR, sizeof SIGNAL_LOG_DIR, path->parent_path());
        }
        // The handlers go in after the paths are stored, so a signal arriving right away already
        // finds its log file.
        PREVIOUS_TERMINATE = std::set_terminate(on_terminate);
        for (size_t i = 0; i < std::size(FATAL_SIGNALS); ++i) {
            struct sigaction action {};
            action.sa_handler = on_fatal_signal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESETHAND;
            sigaction(FATAL_SIGNALS[i], &action, &PREVIOUS_ACTIONS[i]);
        }
    });
}

}  // namespace diagnostics
