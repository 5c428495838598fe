#pragma once

#include <sys/types.h>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// Building blocks for tests that start real servers on loopback.
namespace peers {

// A fresh directory under /tmp, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Names a session bus that does not exist where none is named: a program on an X display with no
// session bus starts one of its own (D-Bus's autolaunch), which leaves its process group and
// outlives the test. Every process started here gets it.
void name_a_session_bus();

// Points HOME at `home`, with its data and configuration directories below it ("data", "config").
void use_home(const std::filesystem::path &home);

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
unsigned short free_port();

// A listening TCP socket (close-on-exec) at a port of the system's choosing, on 127.0.0.1 unless
// listen_on puts it elsewhere.
struct LoopbackListener {
    int fd = -1;
    unsigned short port = 0;
};
// Throws when no socket can listen on loopback.
LoopbackListener listen_on_loopback(int backlog);
// The same on another IPv4 address of this computer, as a test's own network namespace gives it.
LoopbackListener listen_on(const std::string &ipv4_address, int backlog);

// Whether something accepts a TCP connection on 127.0.0.1:port now.
bool accepts_on_loopback(unsigned short port);
// True once something accepts TCP connections on 127.0.0.1:port, polling until the time-out.
bool wait_for_port(unsigned short port, std::chrono::milliseconds timeout);

// Absolute path of a program found on PATH or in /usr/sbin, or empty.
std::string find_program(const std::string &name);

// A child process in its own process group; the group is killed and reaped on destruction.
class Process {
public:
    // Starts argv[0] (looked up on PATH) with the current environment plus `extra_env`.
    // Standard output and error go to `log_file` when given, else to /dev/null. The descriptors
    // in `inherit` stay open in the child; every other one above 2 is closed there.
    Process(std::vector<std::string> argv, std::map<std::string, std::string> extra_env = {},
            std::filesystem::path log_file = {}, std::vector<int> inherit = {});
    ~Process();
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Sends SIGTERM to the group, waits up to `grace`, then SIGKILL. Returns the wait status.
    int stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// Runs a command to its end and returns its exit status (-1 when it could not start).
int run(const std::vector<std::string> &argv, std::string *output = nullptr);

}  // namespace peers
