#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

// One zlib inflate stream that keeps its dictionary across calls.
namespace vnc {

class InflateStream {
public:
    InflateStream();
    ~InflateStream();
    InflateStream(const InflateStream &) = delete;
    InflateStream &operator=(const InflateStream &) = delete;

    struct Step {
        size_t consumed = 0;
        size_t produced = 0;
        bool stream_end = false;
        bool failed = false;
        std::string message;  // the inflater's text when failed
    };

    // One inflate call with a sync flush over `input` into `output`.
    Step run(const uint8_t *input, size_t input_size, uint8_t *output, size_t output_size);

    // Starts afresh, expecting a new zlib header.
    void reset();

private:
    z_stream stream_{};
};

}  // namespace vnc
