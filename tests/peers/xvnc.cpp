/*
 * Builds an Xvnc command line from the options, starts the server and offers control over it. The
 * constructor reports trouble through failure_ instead of throwing, and process_ is set only once
 * a server has given its display number and its port answers. The later methods therefore check
 * process_ before they signal it.
 */
#include "peers/xvnc.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "peers/x_drawing.h"

namespace peers {
namespace {

std::string shell_quoted(const std::string &text) {
    std::string out = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped one and
    // reopens: it's becomes 'it'\''s'.
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Reads the display number Xvnc writes to -displayfd.
int read_display(int fd) {
    // End of file or 15 seconds without a byte ends the reading; with no digits by then the result
    // is -1, which the constructor takes as a failed attempt.
    std::string number;
    pollfd ready{fd, POLLIN, 0};
    char c;
    while (poll(&ready, 1, 15000) > 0 && read(fd, &c, 1) == 1 && c != '\n') number += c;
    return number.empty() ? -1 : std::stoi(number);
}

}  // namespace

Xvnc::Xvnc(XvncOptions options) {
    if (find_program("Xvnc").empty()) {
        failure_ = "Xvnc is not installed (package tigervnc-standalone-server)";
        return;
    }
    const auto dir = dir_.path();
    std::vector<std::string> argv = {"Xvnc",     "-geometry",      options.geometry,      "-depth",
                                     "24",       "-localhost",     "-nolisten",           "tcp",
                                     "-noreset", "-SecurityTypes", options.security_types};
    // A threshold of 3 gives -BlacklistThreshold=3, while zero or less turns the blacklist off.
    if (options.blacklist_threshold > 0)
        argv.push_back("-BlacklistThreshold=" + std::to_string(options.blacklist_threshold));
    else
        argv.push_back("-UseBlacklist=0");
    if (!options.desktop_name.empty()) argv.insert(argv.end(), {"-desktop", options.desktop_name});
    if (!options.accept_desktop_size) argv.push_back("-AcceptSetDesktopSize=0");
    if (!options.password.empty()) {
        const auto file = dir / "passwd";
        const int rc = run({"sh", "-c",
                            "printf '%s\\n' " + shell_quoted(options.password) + " | vncpasswd -f > " +
                                shell_quoted(file.string())});
        if (rc != 0) {
            failure_ = "vncpasswd failed (package tigervnc-tools)";
            return;
        }
        argv.insert(argv.end(), {"-PasswordFile", file.string()});
    }
    // A given certificate file is used as it stands; otherwise the path points into the temporary
    // directory, where openssl writes below if a certificate is asked for.
    certificate_path_ = options.certificate_file.empty() ? dir / "cert.pem" : options.certificate_file;
    const auto key_path = options.key_file.empty() ? dir / "key.pem" : options.key_file;
    if (options.certificate && options.certificate_file.empty()) {
        std::string output;
        const int rc =
            run({"openssl", "req", "-x509", "-utf8", "-newkey", "ec", "-pkeyopt",
                 "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", options.certificate_subject,
                 "-keyout", key_path.string(), "-out", certificate_path_.string()},
                &output);
        if (rc != 0) {
            failure_ = "openssl could not make a certificate: " + output;
            return;
        }
    }
    if (options.certificate || !options.certificate_file.empty())
        argv.insert(argv.end(), {"-X509Cert", certificate_path_.string(), "-X509Key", key_path.string()});
    if (options.protocol_3_3) argv.push_back("-Protocol3.3");

    // Up to five attempts, each with its own log. Without a fixed port each one asks for a new
    // number, since another process can take a free port before Xvnc binds it.
    for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
        port_ = options.port != 0 ? options.port : free_port();
        int fds[2];
        if (pipe(fds) != 0) {
            failure_ = "pipe failed";
            return;
        }
        std::vector<std::string> args = argv;
        args.insert(args.end(), {"-rfbport", std::to_string(port_), "-displayfd", std::to_string(fds[1])});
        auto process = std::make_unique<Process>(args, std::map<std::string, std::string>{},
                                                 dir / ("xvnc-" + std::to_string(attempt) + ".log"),
                                                 std::vector<int>{fds[1]});
        // Closed here so that an Xvnc that exits early ends the read at once instead of after the
        // time-out.
        close(fds[1]);
        display_ = read_display(fds[0]);
        close(fds[0]);
        // A display number alone is not enough: clients need the RFB port to answer as well.
        if (display_ >= 0 && wait_for_port(port_, std::chrono::seconds(10))) process_ = std::move(process);
    }
    if (!process_) {
        // Reaching this point without a process means all five attempts ran, numbered 0 to 4, so
        // this is the last one's log.
        std::ifstream log(dir / "xvnc-4.log");
        failure_ = "Xvnc did not start: " + std::string(std::istreambuf_iterator<char>(log), {});
    }
}

int Xvnc::run_client(const std::vector<std::string> &argv, std::string *output) const {
    std::vector<std::string> command = {"env", "DISPLAY=" + display()};
    command.insert(command.end(), argv.begin(), argv.end());
    return run(command, output);
}

// A process halted by SIGSTOP does not act on SIGTERM until it is continued, so it is resumed
// before process_ is destroyed.
Xvnc::~Xvnc() {
    if (paused_) resume();
}

void Xvnc::kill() {
    if (process_) process_->stop(std::chrono::milliseconds(0));
}

void Xvnc::pause() {
    // Set only if the signal was sent, so the destructor resumes only a server that was really
    // paused.
    if (process_ && ::kill(process_->pid(), SIGSTOP) == 0) paused_ = true;
}

void Xvnc::resume() {
    if (process_) ::kill(process_->pid(), SIGCONT);
    paused_ = false;
}

std::vector<uint8_t> Xvnc::screenshot_rgb() const { return screen_rgb(display()); }

}  // namespace peers
