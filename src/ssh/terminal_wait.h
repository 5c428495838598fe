#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

// What a program on a pseudo-terminal and the processes it started do with the terminal, as /proc
// shows it: which of them asks the user, reading the slave itself or /dev/tty (where ssh asks its
// questions and reads their answers), and which jump hops have logged in. Linux only, as the rest
// of ssh::pty.
namespace ssh::pty {

struct TerminalUse {
    // The process that asks: blocked in a read of the terminal, or holding /dev/tty open, as ssh
    // does from its prompt to the answer. A question waits for the user.
    std::optional<pid_t> asking;
    // Processes below the program whose standard output is /dev/null. The ssh that serves a jump
    // hop writes to the ssh above it through its standard output until it has logged in; then it
    // hands that output to the connection it forwards and points its own at /dev/null: the hop
    // has gone on to the next server.
    std::vector<pid_t> forwarding;
};

// What `child` and its descendants do with the terminal `device` (the slave's device number);
// unknown when the system does not show what `child` waits for.
std::optional<TerminalUse> terminal_use(pid_t child, dev_t device);

}  // namespace ssh::pty
