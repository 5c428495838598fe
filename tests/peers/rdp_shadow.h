#pragma once

#include "peers/process.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace peers {

// FreeRDP's shadow server serving a private Xvfb display with a solid background and a
// ticking xclock in its top-left corner (the server sends what changes), on 127.0.0.1 with NLA
// through a throw-away SAM file. Throws when any part cannot start.
class RdpShadow {
public:
    struct Options {
        std::string user = "user";
        std::string password = "password";
        int width = 1024;
        int height = 768;
        std::string colour = "#000000";  // xsetroot -solid at start
        bool ticking_clock = true;       // without it the display stays still once drawn
        bool count_updates = false;      // the server logs each graphics-pipeline frame it sends and
                                         // each one a client acknowledges
        bool lossless = false;           // plain bitmaps, which lose nothing: no graphics pipeline
                                         // (there it sends H.264 whatever it is told), RemoteFX
                                         // or NSCodec
        // PEM files served in place of the certificate the server makes itself, when set.
        std::filesystem::path certificate, key;
        unsigned short port = 0;  // 0: a free one
    };

    RdpShadow();
    explicit RdpShadow(Options options);
    ~RdpShadow();
    RdpShadow(const RdpShadow &) = delete;
    RdpShadow &operator=(const RdpShadow &) = delete;

    unsigned short port() const { return port_; }
    const Options &options() const { return options_; }
    std::string display() const { return ":" + std::to_string(display_); }
    // The shadow server's process, e.g. to read its CPU time.
    pid_t server_pid() const { return shadow_->pid(); }

    // Paints the whole background anew; the served display keeps it (the X server does not reset
    // when its last client leaves), and a client connecting later receives it in its first picture.
    bool set_background(const std::string &colour) const;
    // Where the served display's pointer is, by `xdotool getmouselocation`.
    std::optional<std::pair<int, int>> mouse_location() const;
    // Runs a program against the served display; returns its exit status.
    int run_on_display(std::vector<std::string> argv, std::string *output = nullptr) const;
    // Graphics-pipeline frames so far, of every client, from the server's log (0 unless the server
    // was started with `count_updates`): those it sent, and those the clients acknowledged, which a
    // client does once it has received and drawn the frame.
    struct Updates {
        uint64_t sent = 0, acknowledged = 0;
    };
    Updates updates() const;

private:
    Options options_;
    TempDir dir_;
    int display_ = -1;
    unsigned short port_ = 0;
    std::unique_ptr<Process> xvfb_;
    std::unique_ptr<Process> clock_;
    std::unique_ptr<Process> shadow_;
};

}  // namespace peers
