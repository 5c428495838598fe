#pragma once

#include <cstdint>
#include <vector>

namespace terminal {

// A tagged terminal colour in four bytes: kind plus up to three payload bytes.
struct Color {
    enum class Kind : std::uint8_t { Default = 0, Indexed = 1, Rgb = 2 };

    Kind kind = Kind::Default;
    std::uint8_t a = 0;  // palette index, or red
    std::uint8_t b = 0;  // green
    std::uint8_t c = 0;  // blue

    static constexpr Color default_color() { return {}; }
    static constexpr Color indexed(std::uint8_t index) { return {Kind::Indexed, index, 0, 0}; }
    static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t bl) {
        return {Kind::Rgb, r, g, bl};
    }

    friend constexpr bool operator==(const Color &, const Color &) = default;
};
static_assert(sizeof(Color) == 4);

namespace cell_flags {
inline constexpr std::uint8_t BOLD = 0x01;
inline constexpr std::uint8_t ITALIC = 0x02;
inline constexpr std::uint8_t UNDERLINE = 0x04;
inline constexpr std::uint8_t INVERSE = 0x08;
inline constexpr std::uint8_t DIM = 0x10;
inline constexpr std::uint8_t STRIKE = 0x20;
inline constexpr std::uint8_t WRAPPED = 0x40;
}  // namespace cell_flags

// One screen position. `width` is 1 for a normal cell, 2 for the left half of a wide
// character and 0 for its right half (which holds a space).
struct Cell {
    char32_t ch = U' ';
    Color fg;
    Color bg;
    std::uint8_t flags = 0;
    std::uint8_t width = 1;

    friend constexpr bool operator==(const Cell &, const Cell &) = default;
};

using Row = std::vector<Cell>;

struct Pen {
    Color fg;
    Color bg;
    std::uint8_t flags = 0;

    friend constexpr bool operator==(const Pen &, const Pen &) = default;
};

}  // namespace terminal
