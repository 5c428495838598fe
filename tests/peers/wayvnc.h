#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "peers/process.h"
#include "peers/sshd.h"

namespace peers {

// wayvnc serving a headless sway (a wlroots desktop) on a free loopback port with no
// authentication, run as a throw-away local user with a runtime directory of its own, with a US
// keyboard layout and a foot terminal in front that hands each character typed to a file as it
// comes (control characters as `cat -v` shows them).
class WayvncDesktop {
public:
    WayvncDesktop();
    ~WayvncDesktop();
    WayvncDesktop(const WayvncDesktop &) = delete;
    WayvncDesktop &operator=(const WayvncDesktop &) = delete;

    // Empty when the server listens; otherwise why it could not be started.
    const std::string &failure() const { return failure_; }
    unsigned short port() const { return port_; }
    // The terminal takes keys.
    bool ready() const;
    // What was typed into the terminal so far.
    std::string typed() const;

private:
    std::string log_tail() const;

    TempDir dir_;
    std::unique_ptr<LocalUser> user_;
    std::unique_ptr<Process> process_;
    unsigned short port_ = 0;
    std::string failure_;
};

}  // namespace peers
