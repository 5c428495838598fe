#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_write_range(void *address, unsigned long size);
#endif

// libjpeg-turbo is not built with ThreadSanitizer, which sees none of its writes into the
// framebuffer. Under it, announce_write tells ThreadSanitizer of the `rows` rows of `row_bytes`
// bytes, `stride` apart from `first`, that such a library has just written, so that the write is
// checked against the reads of the pixels as the decoders' own writes are; otherwise it does
// nothing.
namespace vnc {

inline void announce_write([[maybe_unused]] uint8_t *first, [[maybe_unused]] size_t row_bytes,
                           [[maybe_unused]] size_t stride, [[maybe_unused]] size_t rows) {
#if defined(__SANITIZE_THREAD__)
    for (size_t row = 0; row < rows; ++row)
        __tsan_write_range(first + row * stride, static_cast<unsigned long>(row_bytes));
#endif
}

}  // namespace vnc
