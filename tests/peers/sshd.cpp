#include "peers/sshd.h"

#include "peers/leftovers.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

namespace peers {
namespace {

std::string read_file(const std::filesystem::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::filesystem::path &path, const std::string &text, bool append = false) {
    std::ofstream out(path, append ? std::ios::app : std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// ssh-keygen puts the public half beside the private one, as file.pub, which is where
// known_hosts_line() reads the host's.
void make_key(const std::filesystem::path &file) {
    std::string output;
    if (run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "quintaris-test", "-f", file.string()},
            &output) != 0)
        throw std::runtime_error("ssh-keygen failed (package openssh-client): " + output);
}

// The process ID and a number of up to six digits, such as 4242x17, keep the names of test
// programs running at the same time apart.
std::string random_suffix() {
    std::random_device device;
    std::uniform_int_distribution<unsigned> digits(0, 999999);
    return std::to_string(getpid()) + "x" + std::to_string(digits(device));
}

// Every process below `root`, read from /proc.
std::vector<pid_t> descendants(pid_t root) {
    // /proc tells each process's parent but not its descendants, so the whole table is turned
    // round first and then walked down from the root.
    std::map<pid_t, std::vector<pid_t>> children;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = read_file(entry.path() / "stat");
        // The program name stands in parentheses and may itself hold spaces or parentheses, so the
        // fields are read after the last one: "42 (a) b) S 7" gives state S and parent 7.
        const auto close = stat.rfind(')');
        // A process that ended since the directory was listed reads as empty text and is passed
        // over.
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        fields >> state >> parent;
        children[parent].push_back(pid_t(std::stoi(name)));
    }
    std::vector<pid_t> out;
    // The root itself is not in the result, and a parent comes before its children.
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        const pid_t next = pending.back();
        pending.pop_back();
        for (pid_t child : children[next]) {
            out.push_back(child);
            pending.push_back(child);
        }
    }
    return out;
}

// The PAM service's lines: the options' auth lines and question, and an account and a session
// that PAM lets through.
std::string pam_service(const SshdOptions &options, const std::filesystem::path &dir) {
    std::string lines;
    for (const auto &line : options.pam_auth) lines += line + "\n";
    if (options.question) {
        // The module gets the prompt as a file because a PAM line is split at spaces, which a
        // question usually contains. The answer goes into the line itself, so it must be a single
        // word.
        write_file(dir / "question", options.question->prompt);
        lines += std::string("auth required ") + PAM_QUESTION_MODULE +
                 " prompt=" + (dir / "question").string() + " answer=" + options.question->answer +
                 " approval=" + std::to_string(options.question->approval.count()) + "\n";
    }
    return lines +
           "account required pam_permit.so\n"
           "session required pam_permit.so\n"
           "password required pam_deny.so\n";
}

}  // namespace

WrittenFile::WrittenFile(std::filesystem::path path, const std::string &text) : path_(std::move(path)) {
    // Registered before it is written, so that the file is known to leftovers from its first
    // moment.
    leftovers::watch_file(path_.string());
    write_file(path_, text);
}

WrittenFile::~WrittenFile() {
    std::error_code ignored;
    // The error code keeps remove() from throwing out of a destructor, also when the file is
    // already gone.
    std::filesystem::remove(path_, ignored);
    leftovers::forget_file(path_.string());
}

Sshd::Sshd(const std::filesystem::path &authorized_keys, SshdOptions options) {
    std::string sshd = find_program("sshd");
    if (sshd.empty()) throw std::runtime_error("sshd is not installed (package openssh-server)");
    // sshd refuses to start without its privilege-separation directory.
    ::mkdir("/run/sshd", 0755);
    const auto dir = dir_.path();
    make_key(dir / "host_key");
    const bool pam = !options.pam_auth.empty() || options.question;
    if (pam) {
        const std::string service = "quintaris-test-sshd-" + random_suffix();
        // sshd takes the name of its PAM service from the name it was started under. Starting it
        // through a link of its own name makes it read the file written here and leaves the
        // system's sshd service untouched.
        std::filesystem::create_symlink(sshd, dir / service);
        sshd = (dir / service).string();
        pam_service_ = std::make_unique<WrittenFile>("/etc/pam.d/" + service, pam_service(options, dir));
    }
    if (!options.banner.empty()) write_file(dir / "banner", options.banner);
    for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
        // The port is free only at the moment of asking, so an attempt that fails is repeated with
        // a new port and a rewritten configuration.
        port_ = free_port();
        const auto config = dir / "sshd_config";
        // StrictModes is off because sshd would otherwise refuse an authorized_keys file below a
        // directory that others may write to. Keyboard-interactive sign-in is on only with a
        // question, which the PAM service asks.
        write_file(config, "ListenAddress 127.0.0.1:" + std::to_string(port_) +
                               "\n"
                               "HostKey " +
                               (dir / "host_key").string() +
                               "\n"
                               "PidFile none\n"
                               "AuthorizedKeysFile " +
                               authorized_keys.string() +
                               "\n"
                               "StrictModes no\n"
                               "UsePAM " +
                               (pam ? "yes" : "no") +
                               "\n"
                               // A sign-in that takes its time is not cut off by the server.
                               "LoginGraceTime 0\n"
                               "PermitRootLogin yes\n"
                               "PubkeyAuthentication yes\n"
                               "PasswordAuthentication " +
                               (options.password_login ? "yes" : "no") +
                               "\n"
                               "KbdInteractiveAuthentication " +
                               (options.question ? "yes" : "no") +
                               "\n"
                               "AllowTcpForwarding yes\n"
                               "AllowAgentForwarding yes\n"
                               "PrintMotd no\n"
                               "PrintLastLog no\n"
                               "Banner " +
                               (options.banner.empty() ? "none" : (dir / "banner").string()) +
                               "\n"
                               "LogLevel " +
                               options.log_level + "\n");
        // Each attempt has its own log, and log_ ends up naming that of the server that started.
        log_ = dir / ("sshd-" + std::to_string(attempt) + ".log");
        auto process =
            std::make_unique<Process>(std::vector<std::string>{sshd, "-D", "-e", "-f", config.string()},
                                      std::map<std::string, std::string>{}, log_);
        if (wait_for_port(port_, std::chrono::seconds(10))) process_ = std::move(process);
    }
    if (!process_) throw std::runtime_error("sshd did not start: " + read_file(dir / "sshd-0.log"));
}

std::string Sshd::log() const { return read_file(log_); }

std::string Sshd::known_hosts_line() const {
    std::istringstream key(read_file(dir_.path() / "host_key.pub"));
    std::string type, blob;
    key >> type >> blob;
    return "[127.0.0.1]:" + std::to_string(port_) + " " + type + " " + blob + "\n";
}

void Sshd::kill() {
    if (!process_) return;
    // Each connection is served by a child in a session of its own: those go first.
    for (pid_t child : descendants(process_->pid())) ::kill(child, SIGKILL);
    process_->stop(std::chrono::milliseconds(0));
}

SshClientHome::SshClientHome() {
    const auto home = dir_.path();
    std::filesystem::create_directories(home / ".ssh");
    std::filesystem::create_directories(home / "bin");
    make_key(home / ".ssh" / "id_ed25519");
    const auto config = home / ".ssh" / "config";
    write_file(config, "UserKnownHostsFile " + known_hosts().string() +
                           "\n"
                           "GlobalKnownHostsFile /dev/null\n"
                           "IdentityFile " +
                           (home / ".ssh" / "id_ed25519").string() +
                           "\n"
                           "IdentitiesOnly yes\n"
                           "StrictHostKeyChecking ask\n"
                           "ConnectTimeout 10\n");
    // With an empty list and StrictHostKeyChecking ask, a first connection raises the host key
    // question unless trust() was called before.
    write_file(known_hosts(), "");
    // ssh finds its configuration through the account's entry in the user database and not through
    // HOME, so setting HOME is not enough. This wrapper, first in PATH after use(), names the file
    // with -F and passes the arguments on unchanged.
    const auto wrapper = home / "bin" / "ssh";
    const std::string ssh = find_program("ssh");
    if (ssh.empty()) throw std::runtime_error("ssh is not installed (package openssh-client)");
    write_file(wrapper, "#!/bin/sh\nexec " + ssh + " -F " + config.string() + " \"$@\"\n");
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
}

void SshClientHome::add_config(const std::string &line) {
    // ssh takes the first value of each option: lines added later must come before the defaults.
    const auto config = dir_.path() / ".ssh" / "config";
    // The old text is read before write_file() truncates the file, as arguments are evaluated
    // before the call. Of two added lines for one option, the one added last wins.
    write_file(config, line + "\n" + read_file(config));
}

// Appends, so that one home can trust several servers.
void SshClientHome::trust(const Sshd &server) { write_file(known_hosts(), server.known_hosts_line(), true); }

void SshClientHome::use() {
    const auto home = dir_.path();
    // Read before PATH is replaced, so that other programs are still found after the wrapper's
    // folder.
    const char *path = std::getenv("PATH");
    env_.set("HOME", home.string());
    env_.set("XDG_DATA_HOME", (home / "data").string());
    env_.set("XDG_CONFIG_HOME", (home / "config").string());
    env_.set("PATH", (home / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
}

LocalUser::LocalUser() : name_("qssh" + random_suffix()), password_("pw-" + random_suffix()) {
    std::string output;
    // The home directory exists already, so useradd is told not to make one (-M), nor a group
    // named after the user (-N).
    if (run({"useradd", "-M", "-N", "-s", "/bin/sh", "-d", home_.path().string(), name_}, &output) != 0)
        throw std::runtime_error("useradd failed: " + output);
    leftovers::watch_user(name_);
    // The generated name and password hold only letters, digits and hyphens, so the single quotes
    // are enough for the shell.
    if (run({"sh", "-c", "echo '" + name_ + ":" + password_ + "' | chpasswd"}, &output) != 0) {
        // A constructor that throws gets no destructor call, so the account has to be removed
        // here.
        remove();
        throw std::runtime_error("chpasswd failed: " + output);
    }
    ::chmod(home_.path().c_str(), 0777);
}

LocalUser::~LocalUser() { remove(); }

void LocalUser::remove() const {
    // With -f the account goes even while a session of that user is still open.
    run({"userdel", "-f", name_});
    leftovers::forget_user(name_);
}

}  // namespace peers
