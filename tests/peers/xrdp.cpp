#include "peers/xrdp.h"

#include "peers/leftovers.h"
#include "peers/tcp_relay.h"

#include <endian.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace peers {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr unsigned short SESMAN_PORT = 3350;
// Without namespaces of its own the peer uses the machine's port 3350 and /run/xrdp; for that one,
// and for a range of displays, it waits no longer than this, well within a test's time-out.
constexpr auto SHARED_WAIT = std::chrono::seconds(120);
constexpr const char *MACHINE_LOCK = "/tmp/quintaris-xrdp-peer.lock";
// The sessions' displays: each peer numbers them from the first display of a range it holds.
constexpr unsigned FIRST_DISPLAY = 60;
constexpr unsigned DISPLAYS_PER_PEER = 10;
constexpr unsigned DISPLAY_RANGES = 20;
// xrdp's port in a network namespace of the peer's own, where every port is free.
constexpr unsigned short PORT_IN_NAMESPACE = 3389;

// Whether anything listens on the TCP port, on IPv4 or IPv6 (the session manager picks either),
// in the network namespace whose tables `net` holds (a process's /proc/PID/net).
bool listening(unsigned short port, const fs::path &net = "/proc/net") {
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    for (const char *table : {"tcp", "tcp6"}) {
        std::ifstream in(net / table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            if (state == "0A" && local.ends_with(wanted)) return true;
        }
    }
    return false;
}

// Whether the process runs in another network namespace than this one.
bool in_other_netns(pid_t pid) {
    struct stat own = {};
    struct stat other = {};
    return stat("/proc/self/ns/net", &own) == 0 &&
           stat(("/proc/" + std::to_string(pid) + "/ns/net").c_str(), &other) == 0 &&
           own.st_ino != other.st_ino;
}

// What starts the session manager in namespaces of its own, run by sh with the peer's /run/xrdp
// as $0 and its sesman.ini as $1.
constexpr const char *IN_OWN_NAMESPACES =
    "ip link set lo up && mount --bind \"$0\" /run/xrdp && mount --bind \"$1\" /etc/xrdp/sesman.ini && "
    "exec xrdp-sesman --nodaemon -c \"$1\"";

// Whether this machine lets the peer make network and mount namespaces of its own (as root it
// does, unless a container's rules forbid it).
bool namespaces_allowed() { return run({"unshare", "--net", "--mount", "true"}) == 0; }

// A process's command line, its arguments joined by spaces.
std::string command_line_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string line{std::istreambuf_iterator<char>(in), {}};
    while (!line.empty() && line.back() == '\0') line.pop_back();
    std::replace(line.begin(), line.end(), '\0', ' ');
    return line;
}

// Who holds a lock file (flock), from the kernel's table of locks: the process and its command line.
std::string holder_of(const fs::path &path) {
    struct stat file = {};
    if (stat(path.c_str(), &file) != 0) return "no one";
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%lu", major(file.st_dev), minor(file.st_dev),
                  static_cast<unsigned long>(file.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string slot, kind, advisory, mode, where;
        pid_t pid = 0;
        // A waiter's line has "->" in the place of the kind.
        if (fields >> slot >> kind >> advisory >> mode >> pid >> where && kind == "FLOCK" && where == wanted)
            return "process " + std::to_string(pid) + " (" + command_line_of(pid) + ")";
    }
    return "a process out of this one's sight";
}

template <class F>
bool wait_until(F done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

void write_file(const fs::path &path, const std::string &text, fs::perms perms) {
    std::ofstream(path) << text;
    fs::permissions(path, perms);
}

std::string sesman_ini(const fs::path &dir, unsigned display_offset) {
    return "[Globals]\nListenAddress=127.0.0.1\nListenPort=" + std::to_string(SESMAN_PORT) +
           "\nEnableUserWindowManager=false\nDefaultWindowManager=" + (dir / "startwm.sh").string() +
           "\n[Security]\nAllowRootLogin=false\nMaxLoginRetry=4\nAlwaysGroupCheck=false\n"
           "[Sessions]\nX11DisplayOffset=" +
           std::to_string(display_offset) + "\nMaxSessions=" + std::to_string(DISPLAYS_PER_PEER) +
           "\nKillDisconnected=false\n"
           "DisconnectedTimeLimit=0\nIdleTimeLimit=0\nPolicy=Default\n"
           "[Logging]\nLogFile=" +
           (dir / "sesman.log").string() +
           "\nLogLevel=INFO\nEnableSyslog=false\n"
           "[Xorg]\nparam=/usr/lib/xorg/Xorg\nparam=-config\nparam=xrdp/xorg.conf\nparam=-noreset\n"
           "param=-nolisten\nparam=tcp\nparam=-logfile\nparam=.xorgxrdp.%s.log\n"
           "[Chansrv]\nFuseMountName=thinclient_drives\nFileUmask=077\n";
}

std::string xrdp_ini(const fs::path &dir, unsigned short port) {
    return "[Globals]\nini_version=1\nfork=false\nport=tcp://127.0.0.1:" + std::to_string(port) +
           "\nsecurity_layer=tls\ncrypt_level=high\ncertificate=" + (dir / "cert.pem").string() +
           "\nkey_file=" + (dir / "key.pem").string() +
           "\nssl_protocols=TLSv1.2, TLSv1.3\nautorun=Xorg\nallow_channels=true\nmax_bpp=32\n"
           "new_cursors=true\nuse_fastpath=both\n"
           "[Logging]\nLogFile=" +
           (dir / "xrdp.log").string() +
           "\nLogLevel=INFO\nEnableSyslog=false\n"
           "[Channels]\nrdpdr=true\nrdpsnd=true\ndrdynvc=true\ncliprdr=true\nrail=false\nxrdpvr=false\n"
           "tcutils=false\n"
           "[Xorg]\nname=Xorg\nlib=libxup.so\nusername=ask\npassword=ask\nip=127.0.0.1\nport=-1\ncode=20\n";
}

}  // namespace

Xrdp::LockFile::LockFile(LockFile &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Xrdp::LockFile &Xrdp::LockFile::operator=(LockFile &&other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
}

Xrdp::LockFile::~LockFile() {
    if (fd_ >= 0) close(fd_);
}

std::pair<std::size_t, Xrdp::LockFile> Xrdp::take_first_free(const std::vector<fs::path> &paths,
                                                             std::chrono::seconds bound) {
    std::vector<LockFile> files;
    std::vector<int> fds;
    for (const fs::path &path : paths) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("could not open the xrdp peer's lock file " + path.string());
        files.emplace_back(fd);
        fds.push_back(fd);
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (flock(fds[i], LOCK_EX | LOCK_NB) == 0) return {i, std::move(files[i])};
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(200ms);
    }
    std::string holders;
    for (const fs::path &path : paths) holders += "\n  " + path.string() + ", held by " + holder_of(path);
    throw std::runtime_error(
        "the xrdp peer waited " + std::to_string(bound.count()) +
        " s for a lock that another test process on this machine still holds:" + holders);
}

Xrdp::Xrdp()
    : own_namespaces_(namespaces_allowed()),
      machine_(own_namespaces_ ? LockFile() : take_first_free({MACHINE_LOCK}, SHARED_WAIT).second) {
    std::vector<fs::path> ranges;
    for (unsigned range = 0; range < DISPLAY_RANGES; ++range)
        ranges.push_back("/tmp/quintaris-xrdp-displays-" + std::to_string(range) + ".lock");
    auto [range, displays] = take_first_free(ranges, SHARED_WAIT);
    displays_ = std::move(displays);
    display_offset_ = FIRST_DISPLAY + unsigned(range) * DISPLAYS_PER_PEER;
    for (const char *program : {"xrdp", "xrdp-sesman", "runuser", "useradd", "userdel", "chpasswd", "openssl",
                                "pgrep", "unshare", "nsenter", "ip", "/usr/lib/xorg/Xorg"})
        if (find_program(program).empty())
            throw std::runtime_error(std::string("xrdp peer needs ") + program);
    if (!fs::exists("/usr/lib/xorg/modules/drivers/xrdpdev_drv.so"))
        throw std::runtime_error("xrdp peer needs xorgxrdp");
    if (!own_namespaces_ && listening(SESMAN_PORT))
        throw std::runtime_error(
            "port 3350 is taken: another xrdp session manager runs on this machine, and the machine lets "
            "the test make no network namespace of its own for its xrdp");

    const fs::path dir = dir_.path();
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    if (run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
             (dir / "key.pem").string(), "-out", (dir / "cert.pem").string(), "-days", "2", "-subj",
             "/CN=localhost"}) != 0)
        throw std::runtime_error("openssl could not make the xrdp certificate");

    std::mt19937 random(std::random_device{}());
    user_ = "qxrdp" + std::to_string(100000 + random() % 900000);
    password_ = "Pw-" + std::to_string(random()) + "-x";
    if (run({"useradd", "-m", "-d", (dir / "home").string(), "-s", "/bin/sh", user_}) != 0)
        throw std::runtime_error("useradd failed for " + user_);
    leftovers::watch_user(user_);
    if (run({"sh", "-c", "echo \"$0:$1\" | chpasswd", user_, password_}) != 0) {
        remove_user();
        throw std::runtime_error("chpasswd failed");
    }

    // The session lasts as long as this script: it says where it runs, then waits to be ended.
    write_file(dir / "startwm.sh",
               "#!/bin/sh\nprintf '%s %s\\n' \"$$\" \"$DISPLAY\" > \"$HOME/.session.tmp\"\n"
               "mv \"$HOME/.session.tmp\" \"$HOME/session\"\nexec sleep 86400\n",
               fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                   fs::perms::others_exec);
    // Readable by the session's user: in namespaces of the peer's own the channel server reads it
    // as /etc/xrdp/sesman.ini.
    write_file(
        dir / "sesman.ini", sesman_ini(dir, display_offset_),
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    // In namespaces of its own, /run/xrdp (the pid files by which a session manager and xrdp find
    // another copy running, and the sessions' sockets) is a directory of the peer's.
    const fs::path run_dir = own_namespaces_ ? dir / "run" : fs::path("/run/xrdp");
    sockdir_ = run_dir / "sockdir";
    fs::create_directories(sockdir_);
    run({"chown", "root:xrdp", sockdir_.string()});
    chmod(sockdir_.c_str(), 03777);
    const unsigned short xrdp_port = own_namespaces_ ? PORT_IN_NAMESPACE : free_port();
    write_file(dir / "xrdp.ini", xrdp_ini(dir, xrdp_port), fs::perms::owner_read | fs::perms::owner_write);

    const auto fail = [&](const std::string &what, const fs::path &output) {
        xrdp_.reset();
        sesman_.reset();
        remove_user();
        std::ifstream in(output);
        throw std::runtime_error(what + ": " + std::string{std::istreambuf_iterator<char>(in), {}});
    };
    std::vector<std::string> sesman{"xrdp-sesman", "--nodaemon", "-c", (dir / "sesman.ini").string()};
    if (own_namespaces_) {
        // A loopback of its own, where it listens on 3350 whatever listens there on this machine;
        // and its own /run/xrdp and sesman.ini in a mount namespace whose mounts stay its own.
        fs::create_directories("/run/xrdp");
        sesman = {"unshare",
                  "--net",
                  "--mount",
                  "--propagation",
                  "private",
                  "--",
                  "sh",
                  "-c",
                  IN_OWN_NAMESPACES,
                  run_dir.string(),
                  (dir / "sesman.ini").string()};
    }
    sesman_ = std::make_unique<Process>(sesman, std::map<std::string, std::string>{}, dir / "sesman.out");
    const fs::path namespace_net = "/proc/" + std::to_string(sesman_->pid()) + "/net";
    const auto sesman_listens = [&] {
        return own_namespaces_ ? in_other_netns(sesman_->pid()) && listening(SESMAN_PORT, namespace_net)
                               : listening(SESMAN_PORT);
    };
    if (!wait_until([&] { return sesman_listens() || !sesman_->running(); }, 30s) || !sesman_->running())
        fail("xrdp-sesman did not start", dir / "sesman.out");

    std::vector<std::string> xrdp = entering_namespaces();
    xrdp.insert(xrdp.end(), {"xrdp", "--nodaemon", "-c", (dir / "xrdp.ini").string()});
    xrdp_ = std::make_unique<Process>(xrdp, std::map<std::string, std::string>{}, dir / "xrdp.out");
    const auto xrdp_listens = [&] {
        return own_namespaces_ ? listening(PORT_IN_NAMESPACE, namespace_net) : listening(xrdp_port);
    };
    if (!wait_until([&] { return xrdp_listens() || !xrdp_->running(); }, 30s) || !xrdp_->running())
        fail("xrdp did not start", dir / "xrdp.out");
    if (own_namespaces_) {
        relay_ = std::make_unique<TcpRelay>("/proc/" + std::to_string(sesman_->pid()) + "/ns/net",
                                            PORT_IN_NAMESPACE);
        port_ = relay_->port();
    } else {
        port_ = xrdp_port;
    }
}

Xrdp::~Xrdp() {
    end_session();
    relay_.reset();
    xrdp_.reset();
    sesman_.reset();
    remove_user();
}

void Xrdp::remove_user() const {
    run({"userdel", "-f", "-r", user_});
    leftovers::forget_user(user_);
}

std::optional<std::string> Xrdp::session_display(std::chrono::milliseconds timeout) const {
    const fs::path file = dir_.path() / "home" / "session";
    if (!wait_until([&] { return fs::exists(file); }, timeout)) return std::nullopt;
    std::ifstream in(file);
    pid_t pid = 0;
    std::string display;
    in >> pid >> display;
    if (display.empty()) return std::nullopt;
    return display;
}

std::vector<std::string> Xrdp::in_session() const {
    const std::string display = session_display(0ms).value_or("");
    std::vector<std::string> command = entering_namespaces();
    command.insert(command.end(), {"runuser", "-u", user_, "--", "env", "DISPLAY=" + display,
                                   "XAUTHORITY=" + (dir_.path() / "home" / ".Xauthority").string()});
    return command;
}

std::optional<std::pair<uint32_t, uint32_t>> Xrdp::session_display_size() const {
    std::vector<std::string> command = in_session();
    command.push_back("xdpyinfo");
    std::string output;
    if (run(command, &output) != 0) return std::nullopt;
    static const std::regex DIMENSIONS(R"(dimensions:\s+(\d+)x(\d+) pixels)");
    std::smatch found;
    if (!std::regex_search(output, found, DIMENSIONS)) return std::nullopt;
    return std::pair{uint32_t(std::stoul(found[1])), uint32_t(std::stoul(found[2]))};
}

std::vector<std::string> Xrdp::entering_namespaces() const {
    if (!own_namespaces_) return {};
    return {"nsenter", "--target", std::to_string(sesman_->pid()), "--net", "--mount", "--"};
}

bool Xrdp::play_in_session(const std::vector<int16_t> &samples) const {
    // ":60" or ":60.0": the channel server's sockets carry the display number.
    const std::string display = session_display(0ms).value_or(":");
    const std::string number = display.substr(1, display.find('.') - 1);
    const std::string path = (sockdir_ / ("xrdp_chansrv_audio_out_socket_" + number)).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return false;
    }
    // The channel server's messages: a little-endian code (0 samples, 1 end of playback) and the
    // message's length with this header, then the samples.
    auto send_message = [fd](uint32_t code, const int16_t *data, size_t count) {
        const uint32_t header[2] = {htole32(code), htole32(uint32_t(8 + count * 2))};
        bool sent = ::send(fd, header, sizeof header, MSG_NOSIGNAL) == ssize_t(sizeof header);
        if (sent && count) sent = ::send(fd, data, count * 2, MSG_NOSIGNAL) == ssize_t(count * 2);
        return sent;
    };
    constexpr size_t PIECE = 44100 / 10 * 2;  // 100 ms of both channels
    bool sent = true;
    for (size_t at = 0; sent && at < samples.size(); at += PIECE) {
        sent = send_message(0, samples.data() + at, std::min(PIECE, samples.size() - at));
        std::this_thread::sleep_for(100ms);
    }
    send_message(1, nullptr, 0);
    close(fd);
    return sent;
}

std::string Xrdp::log_tail(size_t lines) const {
    std::ifstream in(dir_.path() / "xrdp.log");
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);) all.push_back(line);
    std::string tail;
    for (size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) tail += all[i] + "\n";
    return tail;
}

void Xrdp::sign_out() const {
    const fs::path file = dir_.path() / "home" / "session";
    std::ifstream in(file);
    pid_t pid = 0;
    if (!(in >> pid)) return;
    // The next session writes its own.
    fs::remove(file);
    if (pid > 0) kill(pid, SIGTERM);
}

// Signs out, upon which the session manager ends the session's X server and channel server; then
// waits for every process of the user to be gone.
void Xrdp::end_session() const {
    sign_out();
    pid_t pid = 0;
    auto user_gone = [&] { return run({"pgrep", "-u", user_}) == 1; };
    if (wait_until(user_gone, 15s)) return;
    std::string left;
    run({"pgrep", "-u", user_}, &left);
    std::istringstream pids(left);
    while (pids >> pid)
        if (pid > 0) kill(pid, SIGKILL);
    wait_until(user_gone, 5s);
}

}  // namespace peers
