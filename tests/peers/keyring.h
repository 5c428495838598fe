#pragma once

#include <memory>
#include <optional>
#include <string>

#include "peers/process.h"

namespace peers {

// A private D-Bus session bus for the test process, with no service activation, exported as
// DBUS_SESSION_BUS_ADDRESS. With the secret service, gnome-keyring-daemon serves it on that
// bus from a throw-away home with its login keyring unlocked. Throws when a program is missing
// or does not come up.
class Keyring {
public:
    enum class SecretService { Running, Absent };
    explicit Keyring(SecretService secret_service = SecretService::Running);
    ~Keyring();
    Keyring(const Keyring &) = delete;
    Keyring &operator=(const Keyring &) = delete;

    const std::string &bus_address() const { return address_; }

    // Stops the secret service's process group where it stands (SIGSTOP) and lets it go on
    // (SIGCONT): a peer that takes calls and never answers them. Throws without a running
    // secret service.
    void stall();
    void resume();

private:
    TempDir dir_;
    std::string address_;
    std::optional<std::string> previous_address_;
    std::unique_ptr<Process> bus_;
    std::unique_ptr<Process> keyring_;
};

// One bus for the whole test process, started at the first call: a process's secret-service
// client keeps its first bus connection until it exits, so every test of a process shares it.
Keyring &process_keyring(Keyring::SecretService secret_service);

}  // namespace peers
