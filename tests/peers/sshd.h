#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peers/env_guard.h"
#include "peers/process.h"

// OpenSSH on loopback for the SSH tests: a server with a throw-away host key, a client home in
// which the system ssh keeps its known_hosts and key, and a throw-away local user for password
// logins. All of them throw std::runtime_error when a program is missing or does not come up.
namespace peers {

// A question of the tests' own PAM module (pam_question.cpp), asked through keyboard-interactive
// as a one-time code or a push to a phone is: the prompt (typed text shown), the answer that lets
// the login go on, and how long the server then waits before it goes on (the approval).
struct PamQuestion {
    std::string prompt;
    std::string answer;
    std::chrono::seconds approval{0};
};

struct SshdOptions {
    bool password_login = false;      // PasswordAuthentication yes (for LocalUser)
    std::string log_level = "ERROR";  // "INFO" logs each login's user ("Invalid user ...")
    // Shown to the client before it logs in (sshd's Banner), exactly as given; none when empty.
    std::string banner;
    // A sign-in through a PAM service of the server's own (UsePAM yes) when either is given: its
    // "auth" lines (as in /etc/pam.d), then the question.
    std::vector<std::string> pam_auth;
    std::optional<PamQuestion> question;
};

// A file written for the length of a test and removed again on destruction, or by the test's
// keeper (leftovers.h) when the test process ends without it. The path holds no white space.
class WrittenFile {
public:
    WrittenFile(std::filesystem::path path, const std::string &text);
    ~WrittenFile();
    WrittenFile(const WrittenFile &) = delete;
    WrittenFile &operator=(const WrittenFile &) = delete;

private:
    std::filesystem::path path_;
};

// `sshd -D -f <own config>` on 127.0.0.1 at a free port. Root may log in with a key of
// `authorized_keys`; TCP forwarding is on, so it can serve as a jump host. sshd names its PAM
// service after the program: a server with a PAM service of its own runs as a link to sshd
// under a fresh name, whose /etc/pam.d file lives as long as the server.
class Sshd {
public:
    explicit Sshd(const std::filesystem::path &authorized_keys, SshdOptions options = {});
    Sshd(const Sshd &) = delete;
    Sshd &operator=(const Sshd &) = delete;

    unsigned short port() const { return port_; }
    // What the server has logged so far, at its options' level.
    std::string log() const;
    // The known_hosts line that trusts this server's host key.
    std::string known_hosts_line() const;
    // Ends the server and every session it serves at once (SIGKILL to its process group).
    void kill();

private:
    TempDir dir_;
    std::unique_ptr<WrittenFile> pam_service_;
    unsigned short port_ = 0;
    std::filesystem::path log_;
    std::unique_ptr<Process> process_;
};

// A HOME for the system ssh. ssh finds ~/.ssh through the password database, not HOME, so the
// home's bin/ holds a small `ssh` that runs /usr/bin/ssh with -F and the home's own config:
// known_hosts, key and settings all stay inside the home. use() puts HOME and that bin/ first on
// PATH (with the data and configuration directories below HOME, as use_home does); the
// destructor puts the old values back.
class SshClientHome {
public:
    SshClientHome();
    SshClientHome(const SshClientHome &) = delete;
    SshClientHome &operator=(const SshClientHome &) = delete;

    const std::filesystem::path &home() const { return dir_.path(); }
    std::filesystem::path authorized_keys() const { return dir_.path() / ".ssh" / "id_ed25519.pub"; }
    std::filesystem::path known_hosts() const { return dir_.path() / ".ssh" / "known_hosts"; }
    // Adds a line to the client's ssh config.
    void add_config(const std::string &line);
    void trust(const Sshd &server);
    void use();

private:
    TempDir dir_;
    EnvGuard env_;
};

// A local account with a password, removed again on destruction.
class LocalUser {
public:
    LocalUser();
    ~LocalUser();
    LocalUser(const LocalUser &) = delete;
    LocalUser &operator=(const LocalUser &) = delete;

    const std::string &name() const { return name_; }
    const std::string &password() const { return password_; }

private:
    void remove() const;

    TempDir home_;
    std::string name_;
    std::string password_;
};

}  // namespace peers
