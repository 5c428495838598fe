/*
 * Starts a headless sway as a separate local user and lets sway itself launch wayvnc and a foot
 * terminal from a generated configuration. The parts report back through files in one shared
 * directory: logs, a marker that the terminal is set up, and the characters it received. A
 * listening port says nothing about the terminal, so ready() has to hold before keys are sent.
 */
#include "peers/wayvnc.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace peers {
namespace {

// A file that does not exist yet reads as an empty string.
std::string read_all(const std::filesystem::path &path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

WayvncDesktop::WayvncDesktop() {
    for (const char *program : {"sway", "wayvnc", "foot"})
        if (find_program(program).empty()) {
            failure_ = std::string(program) + " is not installed (packages sway, wayvnc and foot)";
            return;
        }
    try {
        user_ = std::make_unique<LocalUser>();
    } catch (const std::exception &error) {
        failure_ = error.what();
        return;
    }
    const auto dir = dir_.path();
    // The other user's processes create their logs, `ready` and `typed` in here, so it must be
    // writable for them.
    std::filesystem::permissions(dir, std::filesystem::perms::all);
    const auto runtime = dir / "run";
    std::filesystem::create_directory(runtime);
    if (run({"chown", user_->name(), runtime.string()}) != 0) {
        failure_ = "cannot hand the runtime directory to " + user_->name();
        return;
    }
    port_ = free_port();
    // The temporary stream closes at the end of this statement, so the file is complete before
    // sway reads it. `ready` is created only after stty has turned off line buffering and echo.
    std::ofstream(dir / "sway.conf") << "xwayland disable\n"
                                     << "output HEADLESS-1 resolution 800x600\n"
                                     << "input * xkb_layout us\n"
                                     << "exec wayvnc 127.0.0.1 " << port_ << " > '"
                                     << (dir / "wayvnc.log").string() << "' 2>&1\n"
                                     << "exec foot sh -c \"stty -icanon -echo && : > '"
                                     << (dir / "ready").string() << "' && exec cat -v > '"
                                     << (dir / "typed").string() << "'\"\n";
    // `env -i` keeps the test's own display and session variables away from sway.
    process_ = std::make_unique<Process>(
        std::vector<std::string>{"runuser", "-u", user_->name(), "--", "env", "-i", "PATH=/usr/bin:/bin",
                                 "HOME=" + dir.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
                                 "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "sway", "-c",
                                 (dir / "sway.conf").string()},
        std::map<std::string, std::string>{}, dir / "sway.log");
    if (!wait_for_port(port_, std::chrono::seconds(20))) failure_ = "wayvnc did not start: " + log_tail();
}

WayvncDesktop::~WayvncDesktop() {
    // wayvnc and foot are children of sway and may outlive it, so whatever the user still runs is
    // killed before user_ is destroyed.
    process_.reset();
    if (user_) run({"pkill", "-KILL", "-u", user_->name()});
}

bool WayvncDesktop::ready() const { return std::filesystem::exists(dir_.path() / "ready"); }

std::string WayvncDesktop::typed() const { return read_all(dir_.path() / "typed"); }

std::string WayvncDesktop::log_tail() const {
    return read_all(dir_.path() / "sway.log") + read_all(dir_.path() / "wayvnc.log");
}

}  // namespace peers
