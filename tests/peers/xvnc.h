#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "peers/process.h"

// TigerVNC's Xvnc on a free display and a free loopback port, for the RFB client's tests.
namespace peers {

struct XvncOptions {
    std::string security_types = "None";  // the -SecurityTypes list
    std::string password;                 // when set, a vncpasswd file is written and passed
    bool certificate = false;             // a throw-away certificate and key for the X509 types
    // Its subject, in the syntax of `openssl req -subj`, read as UTF-8.
    std::string certificate_subject = "/C=XX/O=Quintaris Test/CN=localhost";
    // Served for the X509 types in place of a throw-away certificate when set: PEM files, the
    // certificate file holding what the server sends (its certificate, then any authority's).
    std::filesystem::path certificate_file, key_file;
    bool protocol_3_3 = false;
    std::string geometry = "320x240";
    unsigned short port = 0;          // 0: a free one
    std::string desktop_name;         // -desktop, when set
    bool accept_desktop_size = true;  // clients may resize the desktop
    // Failed sign-ins after which the server refuses the client's address for a while; 0: never.
    int blacklist_threshold = 0;
};

class Xvnc {
public:
    explicit Xvnc(XvncOptions options = {});
    // A paused server is resumed first, so that it ends as it should.
    ~Xvnc();
    Xvnc(const Xvnc &) = delete;
    Xvnc &operator=(const Xvnc &) = delete;

    // Empty when the server listens; otherwise why it could not be started.
    const std::string &failure() const { return failure_; }
    unsigned short port() const { return port_; }
    pid_t pid() const { return process_->pid(); }
    // ":N", for DISPLAY.
    std::string display() const { return ":" + std::to_string(display_); }
    // The server certificate in PEM (with `certificate`).
    std::filesystem::path certificate_path() const { return certificate_path_; }
    const std::filesystem::path &dir() const { return dir_.path(); }

    // Runs an X client against the display to its end; returns its exit status.
    int run_client(const std::vector<std::string> &argv, std::string *output = nullptr) const;
    // The screen as packed 8-bit RGB rows.
    std::vector<uint8_t> screenshot_rgb() const;
    // Ends the server at once, as a crash would.
    void kill();
    // Stops the server's process (SIGSTOP) and lets it go on (SIGCONT): its kernel still takes
    // connections and acknowledges data, but nothing answers.
    void pause();
    void resume();

private:
    TempDir dir_;
    std::filesystem::path certificate_path_;
    unsigned short port_ = 0;
    int display_ = 0;
    std::unique_ptr<Process> process_;
    std::string failure_;
    bool paused_ = false;
};

}  // namespace peers
