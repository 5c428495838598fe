#pragma once

#include <memory>
#include <string>
#include <vector>

#include "peers/process.h"
#include "peers/xvfb.h"

namespace peers {

// TigerVNC's x0vncserver (X0tigervnc), the server that shares an X display people already work
// on, here a private Xvfb display of its own, on a free loopback port with no authentication.
class X0VncServer {
public:
    explicit X0VncServer(int width = 800, int height = 600);
    X0VncServer(const X0VncServer &) = delete;
    X0VncServer &operator=(const X0VncServer &) = delete;

    // Empty when the server listens; otherwise why it could not be started.
    const std::string &failure() const { return failure_; }
    unsigned short port() const { return port_; }
    // The shared display, ":N", for DISPLAY.
    std::string display() const { return x_server_ ? x_server_->display() : std::string(); }

    // Runs an X client against the shared display to its end; returns its exit status.
    int run_client(const std::vector<std::string> &argv, std::string *output = nullptr) const;

private:
    TempDir dir_;
    std::unique_ptr<Xvfb> x_server_;
    std::unique_ptr<Process> process_;
    unsigned short port_ = 0;
    std::string failure_;
};

}  // namespace peers
