#pragma once

#include <sys/types.h>

#include <optional>

// Whether a program on a pseudo-terminal waits for what the user types, as /proc shows it: a
// process of its tree blocked in a read of the terminal, through the slave itself or through
// /dev/tty (where ssh reads passwords and answers). Linux only, as the rest of ssh::pty.
namespace ssh::pty {

// True when `child` or one of its descendants waits in a read of the terminal `device` (the
// slave's device number); unknown when the system does not show what `child` waits for.
std::optional<bool> waits_for_input(pid_t child, dev_t device);

}  // namespace ssh::pty
