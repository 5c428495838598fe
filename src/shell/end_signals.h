#pragma once

#include <functional>

// SIGTERM and SIGHUP, what a session manager sends at logout: the program ends as when its
// window is closed, not on the spot.
namespace end_signals {

// From now on SIGTERM and SIGHUP no longer end the process: `end` runs on the calling thread's
// event loop with each one caught. Needs the QCoreApplication; call once, on the UI thread.
void on_signal(std::function<void(int signal_number)> end);

}  // namespace end_signals
