#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// A VNC connect run as a tab runs it: the session worker connects to a server on 127.0.0.1,
// negotiates version and security (VeNCrypt and TLS where the options ask for it), initialises
// the session and reads the updates, while the user's first input is queued.
namespace connect_fuzz {

// How the session ended: its error, none when it ran until the server hung up.
struct Ending {
    std::optional<std::string> error;
    std::chrono::steady_clock::duration took;
};

// Connects with the connection options of connect_script.h and waits up to `limit` for the
// session to end; nothing when it did not.
std::optional<Ending> connect_as_a_tab(uint8_t options, uint16_t port, std::chrono::seconds limit);

}  // namespace connect_fuzz
