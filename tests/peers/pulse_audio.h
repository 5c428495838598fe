#pragma once

#include "peers/process.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace peers {

// A PulseAudio server of the test's own, on a socket in a private directory, whose only output
// is one null sink: what a client plays there can be recorded from the sink's monitor. Throws
// when it cannot start.
class PulseAudio {
public:
    PulseAudio();
    ~PulseAudio();
    PulseAudio(const PulseAudio &) = delete;
    PulseAudio &operator=(const PulseAudio &) = delete;

    // The server's address, for PULSE_SERVER.
    std::string server() const;

    // Records what the sink plays, 16-bit stereo at 44100 Hz, from now until it is destroyed.
    class Recording {
    public:
        explicit Recording(const PulseAudio &server);
        // The samples recorded so far, both channels interleaved.
        std::vector<int16_t> samples() const;

    private:
        std::filesystem::path file_;
        std::unique_ptr<Process> recorder_;
    };

private:
    TempDir dir_;
    std::unique_ptr<Process> server_;
};

}  // namespace peers
