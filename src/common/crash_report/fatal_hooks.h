#pragma once

#include <pthread.h>

#include <chrono>
#include <functional>

// Capture of fatal errors for the crash-report client: a terminate handler (uncaught exceptions)
// and handlers of SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT. Each hands the error to the
// running client, waits a bounded time for it to be sent, then calls the handler that was
// installed before it, so the crash log and the usual report on standard error still happen.
namespace common::crash_report::fatal_hooks {

inline constexpr std::chrono::milliseconds FATAL_SEND_WAIT{2000};
inline constexpr int MAX_FRAMES = 64;

// What a fatal signal handler leaves for the sender thread.
struct SignalReport {
    int signal_number = 0;
    char thread_name[16] = {};
    void *frames[MAX_FRAMES] = {};
    int frame_count = 0;
};

// Called on the failing thread for an uncaught exception, while a client runs.
using TerminateCapture = std::function<void()>;

// Installs the handlers once per process. `on_terminate` runs for an uncaught exception.
void install(TerminateCapture on_terminate);

// The eventfd a fatal signal handler writes to; the running client's sender thread watches it.
int signal_fd();

// Makes `sender` the thread that takes signal reports, or stops it taking them (a later
// receiver is left alone). A fatal signal on the sender thread itself does not wait for it.
void set_receiver(bool active, pthread_t sender);

// Whether a fatal signal waits for the sender thread.
bool signal_pending();
// On the sender thread: takes a pending report, if any.
bool take_signal(SignalReport &report);
// On the sender thread: the taken report has been sent (or given up on).
void signal_handled();

}  // namespace common::crash_report::fatal_hooks
