/*
 * Builds a remote desktop to test against out of separate programs: Xvfb holds the display,
 * xsetroot and xclock draw on it, and FreeRDP's shadow server offers it on 127.0.0.1. The
 * constructor starts them in that order, since each needs the display before it, and writes the
 * SAM file and any certificate before the server that reads them. Later calls run small X programs
 * against the same display, or count frames in the log that the running server writes.
 */
#include "peers/rdp_shadow.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace peers {
namespace {

namespace fs = std::filesystem;

// Either trace is enough: an X server leaves both a socket and a lock file, and one of them can be
// there without the other.
bool display_taken(int display) {
    return fs::exists("/tmp/.X11-unix/X" + std::to_string(display)) ||
           fs::exists("/tmp/.X" + std::to_string(display) + "-lock");
}

// What FreeRDP's graphics-pipeline server logs at trace level for each frame it sends and for
// each frame acknowledgement it receives.
constexpr std::string_view FRAME_SENT = "rdpgfx_send_surface_frame_command";
constexpr std::string_view FRAME_ACKNOWLEDGED = "rdpgfx_recv_frame_acknowledge_pdu";

// Takes the line ending off a program's output, so that the hash stays within its one field of the
// SAM line.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

}  // namespace

RdpShadow::RdpShadow() : RdpShadow(Options{}) {}

RdpShadow::RdpShadow(Options options) : options_(std::move(options)) {
    for (const char *program :
         {"Xvfb", "xsetroot", "xclock", "freerdp-shadow-cli3", "winpr-hash3", "xdotool"})
        if (find_program(program).empty()) throw std::runtime_error(std::string("RDP peer needs ") + program);

    std::mt19937 random(std::random_device{}());
    // Width, height and colour depth as Xvfb takes them: the default options give 1024x768x24.
    std::string screen = std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x24";
    for (int attempt = 0; attempt < 20 && !xvfb_; ++attempt) {
        // Numbers from 200 to 3199, above those that desktops use. The random pick keeps test
        // programs running side by side apart.
        int display = 200 + int(random() % 3000);
        if (display_taken(display)) continue;
        // Without -noreset the X server resets when xsetroot, its only client yet, leaves, and
        // the background goes back to black before anything serves it.
        auto xvfb = std::make_unique<Process>(
            std::vector<std::string>{"Xvfb", ":" + std::to_string(display), "-screen", "0", screen,
                                     "-nolisten", "tcp", "-noreset"},
            std::map<std::string, std::string>{}, dir_.path() / "xvfb.log");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline && xvfb->running() &&
               !fs::exists("/tmp/.X11-unix/X" + std::to_string(display)))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Xvfb exits when another server took the number after display_taken() looked; the next
        // attempt then picks a new one.
        if (!xvfb->running()) continue;
        display_ = display;
        xvfb_ = std::move(xvfb);
    }
    if (!xvfb_) throw std::runtime_error("Xvfb did not start");
    if (!set_background(options_.colour)) throw std::runtime_error("xsetroot failed");
    if (options_.ticking_clock)
        clock_ = std::make_unique<Process>(
            std::vector<std::string>{"xclock", "-update", "1", "-geometry", "120x120+0+0"},
            std::map<std::string, std::string>{{"DISPLAY", display()}}, dir_.path() / "xclock.log");

    std::string hash;
    if (run({"winpr-hash3", "-u", options_.user, "-p", options_.password}, &hash) != 0)
        throw std::runtime_error("winpr-hash3 failed");
    fs::path sam = dir_.path() / "SAM";
    // For the user "user" and a hash H the line reads user:::H:::, with the fields between left
    // empty.
    std::ofstream(sam) << options_.user << ":::" << trimmed(hash) << ":::\n";

    fs::create_directories(dir_.path() / "config");
    if (!options_.certificate.empty()) {
        // Where the shadow server looks for its certificate before it makes one.
        const fs::path served = dir_.path() / "config" / "freerdp" / "shadow";
        fs::create_directories(served);
        fs::copy_file(options_.certificate, served / "shadow.crt");
        fs::copy_file(options_.key, served / "shadow.key");
    }
    std::map<std::string, std::string> environment{{"DISPLAY", display()},
                                                   {"HOME", dir_.path().string()},
                                                   {"XDG_CONFIG_HOME", (dir_.path() / "config").string()}};
    // Trace level for this one channel only, which is where the lines that updates() counts come
    // from.
    if (options_.count_updates) environment["WLOG_FILTER"] = "com.freerdp.channels.rdpgfx.server:TRACE";
    for (int attempt = 0; attempt < 5 && !shadow_; ++attempt) {
        // Another program can take a free port before the server binds it, so each attempt asks
        // for a new one. A port set in the options is tried again as it is.
        unsigned short port = options_.port != 0 ? options_.port : free_port();
        std::vector<std::string> argv{"freerdp-shadow-cli3", "/port:" + std::to_string(port),
                                      "/bind-address:127.0.0.1", "/sam-file:" + sam.string()};
        if (options_.lossless) argv.insert(argv.end(), {"-gfx", "-rfx", "-nsc"});
        // Line by line, so that a count read at any moment holds every frame up to it.
        if (options_.count_updates) argv.insert(argv.begin(), {"stdbuf", "-oL", "-eL"});
        auto shadow = std::make_unique<Process>(argv, environment, dir_.path() / "shadow.log");
        // An open port alone proves little, as another program may be listening there; the server
        // must also still be running.
        if (wait_for_port(port, std::chrono::seconds(10)) && shadow->running()) {
            port_ = port;
            shadow_ = std::move(shadow);
        }
    }
    if (!shadow_) throw std::runtime_error("freerdp-shadow-cli3 did not start");
}

RdpShadow::~RdpShadow() {
    // The programs connected to the display end before the X server that holds it.
    shadow_.reset();
    clock_.reset();
    xvfb_.reset();
}

bool RdpShadow::set_background(const std::string &colour) const {
    return run_on_display({"xsetroot", "-solid", colour}) == 0;
}

int RdpShadow::run_on_display(std::vector<std::string> argv, std::string *output) const {
    // The variable goes in through env, so it reaches this one program and leaves the test's own
    // environment alone.
    argv.insert(argv.begin(), {"env", "DISPLAY=" + display()});
    return run(argv, output);
}

// Reads the whole log from its start on each call, so the counts are totals since the server
// started. To count the frames of one step, subtract the counts taken before it.
RdpShadow::Updates RdpShadow::updates() const {
    std::ifstream log(dir_.path() / "shadow.log");
    Updates counted;
    for (std::string line; std::getline(log, line);) {
        if (line.find(FRAME_SENT) != std::string::npos) ++counted.sent;
        if (line.find(FRAME_ACKNOWLEDGED) != std::string::npos) ++counted.acknowledged;
    }
    return counted;
}

std::optional<std::pair<int, int>> RdpShadow::mouse_location() const {
    std::string output;
    if (run_on_display({"xdotool", "getmouselocation"}, &output) != 0) return std::nullopt;
    int x = 0, y = 0;
    // Output such as "x:512 y:384 screen:0" gives the pair 512, 384; output without both numbers
    // gives nothing.
    if (std::sscanf(output.c_str(), "x:%d y:%d", &x, &y) != 2) return std::nullopt;
    return std::pair{x, y};
}

}  // namespace peers
