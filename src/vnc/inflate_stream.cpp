#include "vnc/inflate_stream.h"

#include <new>

namespace vnc {

namespace {

// The streams of a session never end, so their Adler-32 trailer never comes: computing the
// checksum of everything inflated would only cost time.
void skip_checksum(z_stream &stream) { inflateValidate(&stream, 0); }

}  // namespace

InflateStream::InflateStream() {
    if (inflateInit(&stream_) != Z_OK) throw std::bad_alloc();
    skip_checksum(stream_);
}

InflateStream::~InflateStream() { inflateEnd(&stream_); }

void InflateStream::reset() {
    inflateReset(&stream_);
    skip_checksum(stream_);
}

InflateStream::Step InflateStream::run(const uint8_t *input, size_t input_size, uint8_t *output,
                                       size_t output_size) {
    stream_.next_in = const_cast<Bytef *>(input);
    stream_.avail_in = uInt(input_size);
    stream_.next_out = output;
    stream_.avail_out = uInt(output_size);
    const int rc = inflate(&stream_, Z_SYNC_FLUSH);
    Step step;
    step.consumed = input_size - stream_.avail_in;
    step.produced = output_size - stream_.avail_out;
    step.stream_end = rc == Z_STREAM_END;
    if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR || rc == Z_MEM_ERROR) {
        step.failed = true;
        step.message = stream_.msg ? stream_.msg : zError(rc);
    }
    return step;
}

}  // namespace vnc
