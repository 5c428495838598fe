#pragma once

#include "vnc/framebuffer.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace vnc_test {

using Pixel = std::array<uint8_t, 4>;

// A framebuffer of a size the tests know to be valid.
inline vnc::Framebuffer make(uint16_t w, uint16_t h) {
    return std::move(vnc::Framebuffer::create(w, h).value());
}

// The RGBA bytes of one pixel.
inline Pixel at(const vnc::Framebuffer &fb, int x, int y) {
    Pixel out{};
    std::memcpy(out.data(), fb.pixels().data() + (size_t(y) * fb.width() + x) * 4, 4);
    return out;
}

}  // namespace vnc_test
