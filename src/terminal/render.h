#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "terminal/cell.h"

namespace terminal {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    friend constexpr bool operator==(const Rgb &, const Rgb &) = default;
};

// Colours the renderer resolves `Default` to, whatever the UI theme.
inline constexpr Rgb DEFAULT_FG{0xD4, 0xD4, 0xD4};
inline constexpr Rgb DEFAULT_BG{0x1E, 0x1E, 0x1E};

// A stretch of adjacent visible cells of one style with resolved colours.
struct Run {
    std::string text;  // UTF-8; the right half of a wide character adds nothing
    unsigned col = 0;
    unsigned cols = 0;
    Rgb fg;
    std::optional<Rgb> bg;  // absent: the view's own background shows
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;

    friend bool operator==(const Run &, const Run &) = default;
};

using RunList = std::vector<Run>;

Rgb indexed_rgb(std::uint8_t index);
Rgb resolve(Color color, Rgb fallback);

// The runs of one screen or history row, ordered by column. Blank default-background
// stretches produce nothing.
RunList row_runs(std::span<const Cell> cells, Rgb default_fg, Rgb default_bg);

// Deterministic hash over every field of every run.
std::uint64_t hash_of(const RunList &runs);

}  // namespace terminal
