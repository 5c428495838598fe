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

    // The login keyring's password.
    static constexpr const char *PASSWORD = "test-login";

    const std::string &bus_address() const { return address_; }

    // Locks the login keyring, as a screen lock or a session without a keyring password leaves it.
    void lock();
    // Unlocks it with its password and no prompt, as a desktop does at log-in.
    void unlock();
    // gnome-keyring's own prompt window (gcr-prompter) on the X display `display`: while it
    // runs, a request to unlock is asked there. Throws when it does not come up.
    std::unique_ptr<Process> start_prompter(const std::string &display);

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
