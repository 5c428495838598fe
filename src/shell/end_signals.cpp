#include "shell/end_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace end_signals {
namespace {

constexpr int CAUGHT[] = {SIGTERM, SIGHUP};

// The pipe that carries each signal's number from its handler to the event loop.
std::atomic<int> WRITE_END{-1};

void on_end_signal(int signal_number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    // A full pipe already holds signals enough to end the program.
    [[maybe_unused]] const ssize_t written = ::write(WRITE_END.load(), &byte, 1);
    errno = saved;
}

}  // namespace

void on_signal(std::function<void(int signal_number)> end) {
    int ends[2];
    if (!QCoreApplication::instance() || ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    WRITE_END = ends[1];
    const int read_end = ends[0];
    auto *notifier = new QSocketNotifier(read_end, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [read_end, end = std::move(end)] {
        unsigned char byte = 0;
        while (::read(read_end, &byte, 1) == 1) end(byte);
    });
    struct sigaction action {};
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal_number : CAUGHT) sigaction(signal_number, &action, nullptr);
}

}  // namespace end_signals
