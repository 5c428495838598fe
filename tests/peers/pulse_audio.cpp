/*
 * Runs a PulseAudio daemon on a Unix socket in a private directory and records what its null sink
 * plays. The constructor returns once pactl gets an answer over that socket, so a client can
 * connect straight away. A Recording has parec write the sink's monitor to a file in the server's
 * directory, and samples() reads that file afresh on each call. Recordings of one server share
 * that file, so a new one discards what the last one held.
 */
#include "peers/pulse_audio.h"

#include <fstream>
#include <stdexcept>
#include <thread>

namespace peers {
namespace {

using namespace std::chrono_literals;

constexpr const char *SINK = "capture";

}  // namespace

PulseAudio::PulseAudio() {
    for (const char *program : {"pulseaudio", "parec", "pactl"})
        if (find_program(program).empty())
            throw std::runtime_error(std::string("PulseAudio peer needs ") + program);
    const auto dir = dir_.path();
    const std::map<std::string, std::string> env{{"HOME", dir.string()}, {"XDG_RUNTIME_DIR", dir.string()}};
    server_ = std::make_unique<Process>(
        std::vector<std::string>{
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
            "--disable-shm=yes", "--log-target=stderr", "-L",
            "module-native-protocol-unix auth-anonymous=1 socket=" + (dir / "native").string(), "-L",
            std::string("module-null-sink sink_name=") + SINK},
        env, dir / "pulseaudio.log");
    // A daemon that has already exited ends the wait at once, not after the full ten seconds.
    for (auto deadline = std::chrono::steady_clock::now() + 10s;;) {
        if (run({"env", "PULSE_SERVER=" + server(), "pactl", "info"}) == 0) return;
        if (!server_->running() || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("pulseaudio did not start");
        std::this_thread::sleep_for(50ms);
    }
}

PulseAudio::~PulseAudio() = default;

std::string PulseAudio::server() const { return "unix:" + (dir_.path() / "native").string(); }

PulseAudio::Recording::Recording(const PulseAudio &server) : file_(server.dir_.path() / "recording.raw") {
    std::filesystem::remove(file_);
    recorder_ = std::make_unique<Process>(
        std::vector<std::string>{"parec", "--server=" + server.server(),
                                 std::string("--device=") + SINK + ".monitor", "--raw", "--format=s16le",
                                 "--rate=44100", "--channels=2", "--latency-msec=50", file_.string()},
        std::map<std::string, std::string>{}, server.dir_.path() / "parec.log");
}

std::vector<int16_t> PulseAudio::Recording::samples() const {
    std::ifstream in(file_, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Little-endian pairs: the bytes 0x34 0x12 give 0x1234, and 0xFF 0xFF gives -1. A last odd
    // byte, from a sample still being written, is dropped.
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    return samples;
}

}  // namespace peers
