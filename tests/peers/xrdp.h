#pragma once

#include "peers/process.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace peers {

class TcpRelay;

// xrdp and its session manager on loopback, TLS with a throw-away certificate, sessions on Xorg
// (xorgxrdp) for a throw-away local user who is removed afterwards. Where the machine allows it
// (as root, outside a container that forbids it), both run in network and mount namespaces of
// their own: the session manager's port 3350, /run/xrdp and /etc/xrdp/sesman.ini there are the
// peer's, so another xrdp on the machine is neither met nor changed, and port() is a relay to
// xrdp's port there, and two peers, of one test run or two, do not wait for each other.
// Elsewhere they run in the machine's, one peer at a time: each waits, at most two minutes, for
// a lock file that every test process on the machine shares, and another session manager on
// port 3350 ends the start. The sessions' X displays are numbered machine-wide (their sockets
// and lock files are in /tmp): each peer numbers its sessions from a range of its own. Throws
// when any part cannot start.
class Xrdp {
public:
    Xrdp();
    ~Xrdp();
    Xrdp(const Xrdp &) = delete;
    Xrdp &operator=(const Xrdp &) = delete;

    unsigned short port() const { return port_; }
    const std::string &user() const { return user_; }
    const std::string &password() const { return password_; }

    // The X display of the user's session (":N") once its window-manager script runs.
    std::optional<std::string> session_display(std::chrono::milliseconds timeout) const;
    // The command prefix that runs a program as the user on the session's display (which must run),
    // in the peer's namespaces, where the session's drive is mounted.
    std::vector<std::string> in_session() const;
    // The size of the session's X display (width, height), as a program there sees it.
    std::optional<std::pair<uint32_t, uint32_t>> session_display_size() const;
    // Plays 16-bit stereo samples at 44100 Hz in the running session as its sound output does
    // (through the channel server's audio socket), at the pace of playback. False when the
    // session has no such socket.
    bool play_in_session(const std::vector<int16_t> &samples) const;
    // The last `lines` lines of xrdp's log, for a failure's message.
    std::string log_tail(size_t lines) const;
    // The xrdp process, e.g. to stop or kill it.
    pid_t server_pid() const { return xrdp_->pid(); }
    // Signs the user out of the running session, as its desktop's Log Out does: the session's
    // window-manager script ends, upon which the session manager ends the session. Returns at once.
    void sign_out() const;

private:
    void end_session() const;
    void remove_user() const;
    // The command prefix that runs a program in the peer's namespaces (none without them).
    std::vector<std::string> entering_namespaces() const;

    // A lock file of the machine's, held from before anything starts until everything has stopped.
    class LockFile {
    public:
        LockFile() = default;
        explicit LockFile(int fd) : fd_(fd) {}
        LockFile(LockFile &&other) noexcept;
        LockFile &operator=(LockFile &&other) noexcept;
        ~LockFile();

    private:
        int fd_ = -1;
    };
    // The first of `paths` that no one holds, and its index, waited for at most `bound`; the
    // failure names the processes that hold them.
    static std::pair<std::size_t, LockFile> take_first_free(const std::vector<std::filesystem::path> &paths,
                                                            std::chrono::seconds bound);

    const bool own_namespaces_;
    // Only without namespaces of the peer's own: the machine's port 3350 and /run/xrdp.
    LockFile machine_;
    // The sessions' displays, numbered from display_offset_.
    LockFile displays_;
    unsigned display_offset_ = 0;
    TempDir dir_;
    std::string user_;
    std::string password_;
    unsigned short port_ = 0;
    std::filesystem::path sockdir_;
    std::unique_ptr<Process> sesman_;
    std::unique_ptr<Process> xrdp_;
    std::unique_ptr<TcpRelay> relay_;
};

}  // namespace peers
