#pragma once

#include "vnc/framebuffer.h"
#include "vnc/pixel.h"

#include <array>
#include <cstdint>
#include <utility>

namespace vnc_test {

using Pixel = std::array<uint8_t, 4>;

// A framebuffer of a size the tests know to be valid.
inline vnc::Framebuffer make(uint16_t w, uint16_t h) {
    return std::move(vnc::Framebuffer::create(w, h).value());
}

// One pixel's red, green, blue and alpha.
inline Pixel at(const vnc::Framebuffer &fb, int x, int y) {
    const uint8_t *p = fb.pixels().data() + (size_t(y) * fb.width() + x) * 4;
    return {p[vnc::RED], p[vnc::GREEN], p[vnc::BLUE], p[vnc::ALPHA]};
}

}  // namespace vnc_test
