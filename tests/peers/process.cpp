/*
 * Gives tests temporary directories, loopback ports and child processes. A started program leads a
 * process group of its own, so that stopping it also reaches the helpers it started. The group is
 * named to the leftovers keeper from its start until the child is reaped, which covers a test
 * process that ends early. Waiting for ports and for children to end is done by polling against a
 * steady clock.
 */
#include "peers/process.h"

#include "peers/leftovers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace peers {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quintaris-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, hence the writable string.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code form reports failure without throwing, as a destructor must not throw.
    std::filesystem::remove_all(path_, ignored);
}

// Sets the variables alone; the directories are not created here.
void use_home(const std::filesystem::path &home) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
}

unsigned short free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname() then tells which one it took.
    addr.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        throw std::runtime_error("cannot bind a loopback port");
    }
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

LoopbackListener listen_on_loopback(int backlog) { return listen_on("127.0.0.1", backlog); }

LoopbackListener listen_on(const std::string &ipv4_address, int backlog) {
    LoopbackListener listener;
    listener.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    socklen_t len = sizeof addr;
    // The steps run in order and the first failure skips the rest. The port is still 0 from addr{}
    // at bind(), and getsockname() fills in the real one. On success the caller owns the
    // descriptor.
    if (listener.fd < 0 || inet_pton(AF_INET, ipv4_address.c_str(), &addr.sin_addr) != 1 ||
        bind(listener.fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listener.fd, backlog) != 0 ||
        getsockname(listener.fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        if (listener.fd >= 0) close(listener.fd);
        throw std::runtime_error("cannot listen on " + ipv4_address);
    }
    listener.port = ntohs(addr.sin_port);
    return listener;
}

bool accepts_on_loopback(unsigned short port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool up = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return up;
}

bool wait_for_port(unsigned short port, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The time is checked before the first attempt, so a zero time-out returns false without
    // trying.
    while (std::chrono::steady_clock::now() < deadline) {
        if (accepts_on_loopback(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string find_program(const std::string &name) {
    // A name with a slash is taken as a path: it is checked and returned as given, not searched
    // for.
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/usr/bin:/sbin:/bin";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string candidate = path.substr(start, end - start) + "/" + name;
        // An empty entry, as in "/a::/b", has end equal to start and is skipped, so the root
        // directory is not searched by mistake.
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

void name_a_session_bus() {
    const char *bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/no-session-bus", 1);
}

Process::Process(std::vector<std::string> argv, std::map<std::string, std::string> extra_env,
                 std::filesystem::path log_file, std::vector<int> inherit) {
    // Looked up before the fork, so that a missing program throws in the test instead of failing
    // in the child.
    std::string program = find_program(argv.at(0));
    if (program.empty()) throw std::runtime_error("program not found: " + argv.at(0));
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Parent and child both set the group: whichever runs first, it exists before the parent
        // signals it or the child's program starts.
        setpgid(0, 0);
        int out = log_file.empty() ? open("/dev/null", O_WRONLY)
                                   : open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        for (int fd = 3; fd < 1024; ++fd)
            if (std::find(inherit.begin(), inherit.end(), fd) == inherit.end()) close(fd);
        for (auto &[key, value] : extra_env) setenv(key.c_str(), value.c_str(), 1);
        // Comes after extra_env, so a bus address given by the caller is kept.
        name_a_session_bus();
        std::vector<char *> args;
        for (auto &arg : argv) args.push_back(arg.data());
        args.push_back(nullptr);
        execv(program.c_str(), args.data());
        // Reached when execv fails; the parent sees it as exit status 127.
        _exit(127);
    }
    setpgid(pid_, pid_);
    leftovers::watch_group(pid_);
}

Process::~Process() { stop(); }

bool Process::running() {
    if (reaped_ || pid_ <= 0) return false;
    // Reaps the child if it has ended and keeps its status for stop() to return. reaped_ then
    // prevents another wait or signal on a pid the system may have reused.
    if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        reaped_ = true;
        leftovers::forget_group(pid_);
        return false;
    }
    return true;
}

int Process::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0 || reaped_) return status_;
    kill(-pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + grace;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        ended = waitpid(pid_, &status_, WNOHANG) == pid_;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Sent even when the child ended in time, since others in its group may have outlasted
    // SIGTERM.
    kill(-pid_, SIGKILL);
    // Blocks, but SIGKILL cannot be ignored, so the child is on its way out.
    if (!ended) waitpid(pid_, &status_, 0);
    reaped_ = true;
    leftovers::forget_group(pid_);
    return status_;
}

int run(const std::vector<std::string> &argv, std::string *output) {
    std::string command;
    for (auto &arg : argv) {
        std::string quoted = "'";
        // Quotes for the shell: it's becomes 'it'\''s', which closes the quotes, adds an escaped
        // quote and opens them again. Spaces, $ and the like reach the command unchanged.
        for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += quoted + "' ";
    }
    command += "2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    // Reads to the end even with no output wanted, so the command does not stall on a full pipe.
    // Text is appended to what the string already holds.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (output) output->append(buffer, n);
    int status = pclose(pipe);
    // A command the shell cannot find gives 127; a shell ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace peers
