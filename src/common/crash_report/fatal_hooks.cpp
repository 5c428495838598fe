/*
 * Hands a fatal signal or an uncaught exception to the crash-report client, then lets the process
 * die the way it would have. For a signal, the failing thread fills REPORT, moves STATE to PENDING
 * and writes the eventfd; the sender thread answers with take_signal (TAKEN) and signal_handled
 * (HANDLED), which ends the failing thread's wait. An uncaught exception takes another path: the
 * stored capture runs directly on the failing thread. install has to come first, as it creates the
 * eventfd, and set_receiver has to name a sender before a signal is handed over.
 */
#include "common/crash_report/fatal_hooks.h"

#include <execinfo.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <mutex>

namespace common::crash_report::fatal_hooks {
namespace {

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

enum State : int { IDLE = 0, PENDING = 1, TAKEN = 2, HANDLED = 3 };

std::once_flag INSTALLED;
int SIGNAL_FD = -1;
std::atomic<bool> RECEIVER_ACTIVE{false};
std::atomic<pthread_t> SENDER_THREAD{};
// Set once and never cleared, so REPORT has a single writer; a second failing thread goes straight
// on to the previous handler.
std::atomic_flag CLAIMED = ATOMIC_FLAG_INIT;
std::atomic<int> STATE{IDLE};
SignalReport REPORT;

std::terminate_handler PREVIOUS_TERMINATE = nullptr;
struct sigaction PREVIOUS_ACTIONS[std::size(FATAL_SIGNALS)];
TerminateCapture TERMINATE_CAPTURE;
thread_local bool IN_TERMINATE = false;

void sleep_briefly() {
    timespec slice{0, 5 * 1000 * 1000};
    nanosleep(&slice, nullptr);
}

// Async-signal-safe: atomics, backtrace (preloaded at install), prctl, write, nanosleep.
void hand_signal_to_sender(int signal_number) {
    if (!RECEIVER_ACTIVE.load() || SIGNAL_FD < 0) return;
    if (pthread_equal(SENDER_THREAD.load(), pthread_self())) return;
    if (CLAIMED.test_and_set()) return;
    REPORT.signal_number = signal_number;
    prctl(PR_GET_NAME, REPORT.thread_name, 0, 0, 0);
    REPORT.frame_count = backtrace(REPORT.frames, MAX_FRAMES);
    // Stored after REPORT is filled, so a sender that sees PENDING reads finished fields.
    STATE.store(PENDING);
    std::uint64_t one = 1;
    (void)!write(SIGNAL_FD, &one, sizeof one);
    // 2000 ms / 5 ms gives 400 naps, which bounds the wait when HANDLED never comes.
    const auto slices = FATAL_SEND_WAIT / std::chrono::milliseconds(5);
    for (long i = 0; i < slices && STATE.load() != HANDLED; ++i) sleep_briefly();
}

void on_fatal_signal(int signal_number) {
    hand_signal_to_sender(signal_number);
    for (size_t i = 0; i < std::size(FATAL_SIGNALS); ++i)
        if (FATAL_SIGNALS[i] == signal_number) sigaction(signal_number, &PREVIOUS_ACTIONS[i], nullptr);
    // The signal stays blocked while its handler runs, so this one is delivered on return, to the
    // action restored above.
    raise(signal_number);
}

void on_terminate() {
    if (!IN_TERMINATE && TERMINATE_CAPTURE) {
        IN_TERMINATE = true;
        try {
            TERMINATE_CAPTURE();
        } catch (...) {
        }
    }
    // The capture has been sent or given up on; a SIGABRT from here on is not a new report.
    CLAIMED.test_and_set();
    if (PREVIOUS_TERMINATE) PREVIOUS_TERMINATE();
    std::abort();
}

}  // namespace

void install(TerminateCapture on_terminate_capture) {
    std::call_once(INSTALLED, [&] {
        SIGNAL_FD = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        void *warm_up[4];
        backtrace(warm_up, 4);
        TERMINATE_CAPTURE = std::move(on_terminate_capture);
        PREVIOUS_TERMINATE = std::set_terminate(on_terminate);
        for (size_t i = 0; i < std::size(FATAL_SIGNALS); ++i) {
            struct sigaction action {};
            action.sa_handler = on_fatal_signal;
            sigemptyset(&action.sa_mask);
            // SA_ONSTACK lets the handler run after a stack overflow where the thread has an
            // alternate stack.
            action.sa_flags = SA_RESETHAND | SA_ONSTACK;
            sigaction(FATAL_SIGNALS[i], &action, &PREVIOUS_ACTIONS[i]);
        }
    });
}

int signal_fd() { return SIGNAL_FD; }

void set_receiver(bool active, pthread_t sender) {
    if (active) {
        // Stored before the flag, so a handler that finds the receiver active compares itself with
        // the new sender.
        SENDER_THREAD.store(sender);
        RECEIVER_ACTIVE.store(true);
    } else if (pthread_equal(SENDER_THREAD.load(), sender)) {
        RECEIVER_ACTIVE.store(false);
    }
}

bool signal_pending() { return STATE.load() == PENDING; }

bool take_signal(SignalReport &report) {
    int expected = PENDING;
    if (!STATE.compare_exchange_strong(expected, TAKEN)) return false;
    report = REPORT;
    return true;
}

void signal_handled() { STATE.store(HANDLED); }

}  // namespace common::crash_report::fatal_hooks
