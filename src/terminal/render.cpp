/*
 * Turns a row of terminal cells into runs of equally styled text with concrete colours, and hashes
 * run lists so that equal rows can be looked up. row_runs resolves the colours of each visible
 * cell, then either extends the open run or closes it and starts another. hash_of feeds the
 * finished runs through Hasher one word at a time. Nothing is kept between calls.
 */
#include "terminal/render.h"

#include <array>
#include <cstring>
#include <string_view>

#include "common/utf8.h"

namespace terminal {
namespace {

// Serves indexes 0 to 15; indexed_rgb computes the other 240.
constexpr std::array<Rgb, 16> PALETTE{{
    {0x00, 0x00, 0x00},
    {0xCD, 0x31, 0x31},
    {0x0D, 0xBC, 0x79},
    {0xE5, 0xE5, 0x10},
    {0x24, 0x72, 0xC8},
    {0xBC, 0x3F, 0xBC},
    {0x11, 0xA8, 0xCD},
    {0xE5, 0xE5, 0xE5},
    {0x66, 0x66, 0x66},
    {0xF1, 0x4C, 0x4C},
    {0x23, 0xD1, 0x8B},
    {0xF5, 0xF5, 0x43},
    {0x3B, 0x8E, 0xEA},
    {0xD6, 0x70, 0xD6},
    {0x29, 0xB8, 0xDB},
    {0xFF, 0xFF, 0xFF},
}};

// The levels are 0, 95, 135, 175, 215 and 255. The first step is larger than the others, hence the
// separate case for 0.
constexpr std::uint8_t cube_level(unsigned v) { return static_cast<std::uint8_t>(v == 0 ? 0 : 55 + 40 * v); }

// Averages each channel with the background. Both halves round down, so 255 mixed with 255 gives
// 127 + 127 = 254.
Rgb dim_mix(Rgb c, Rgb bg) {
    return {static_cast<std::uint8_t>(c.r / 2 + bg.r / 2), static_cast<std::uint8_t>(c.g / 2 + bg.g / 2),
            static_cast<std::uint8_t>(c.b / 2 + bg.b / 2)};
}

// A word-at-a-time multiplicative hash; deterministic, no per-process key.
struct Hasher {
    std::uint64_t value = 0x243F6A8885A308D3ull;
    void add(std::uint64_t word) {
        value = (value ^ word) * 0x9E3779B97F4A7C15ull;
        // Multiplication carries changes only towards higher bits; the shift brings them back down
        // to the low ones.
        value ^= value >> 29;
    }
    void add(Rgb c) { add((std::uint64_t{c.r} << 16) | (std::uint64_t{c.g} << 8) | c.b); }
    void add(std::string_view text) {
        // The length tells a zero-padded tail from text that really ends in NUL bytes.
        add(text.size());
        std::size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            add(word);
        }
        std::uint64_t tail = 0;
        // At most 7 bytes are left, and the unused bytes of tail stay zero.
        std::memcpy(&tail, text.data() + i, text.size() - i);
        add(tail);
    }
};

}  // namespace

Rgb indexed_rgb(std::uint8_t index) {
    if (index < 16) return PALETTE[index];
    if (index < 232) {
        // Index 208 gives k = 192, so the levels are 5, 2 and 0, which is the colour (255, 135,
        // 0).
        const unsigned k = index - 16u;
        return {cube_level(k / 36), cube_level((k / 6) % 6), cube_level(k % 6)};
    }
    // The 24 greys run from 8 to 8 + 10 * 23 = 238, so the value fits a byte.
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {grey, grey, grey};
}

Rgb resolve(Color color, Rgb fallback) {
    switch (color.kind) {
        case Color::Kind::Indexed:
            return indexed_rgb(color.a);
        case Color::Kind::Rgb:
            return {color.a, color.b, color.c};
        case Color::Kind::Default:
            break;
    }
    return fallback;
}

RunList row_runs(std::span<const Cell> cells, Rgb default_fg, Rgb default_bg) {
    using namespace cell_flags;
    RunList runs;
    std::optional<Run> open;
    auto close = [&] {
        if (open) runs.push_back(std::move(*open));
        // Moving from the optional leaves it engaged, so it has to be reset by hand.
        open.reset();
    };
    for (unsigned c = 0; c < cells.size(); ++c) {
        const Cell &cell = cells[c];
        // The left half of a wide character has already counted this column in its width.
        if (cell.width == 0) continue;
        Rgb fg = resolve(cell.fg, default_fg);
        if (cell.flags & DIM) fg = dim_mix(fg, default_bg);
        std::optional<Rgb> bg;
        // An inverse cell gets a background even when both its colours are the defaults, since the
        // text colour must fill the cell.
        if (cell.flags & INVERSE) {
            fg = resolve(cell.bg, default_bg);
            bg = resolve(cell.fg, default_fg);
        } else if (cell.bg != Color{}) {
            bg = resolve(cell.bg, default_bg);
        } else if (cell.ch == U' ' && !(cell.flags & (UNDERLINE | STRIKE))) {
            // A plain blank ends the run, so text after it starts a new run at its own column. An
            // underlined or struck blank does not come here, as its line must be drawn.
            close();
            continue;
        }
        const bool bold = cell.flags & BOLD;
        const bool italic = cell.flags & ITALIC;
        const bool underline = cell.flags & UNDERLINE;
        const bool strike = cell.flags & STRIKE;
        // The last test requires the run to end where this cell starts. A run at column 4 holding
        // one wide character has cols 2, so the cell at column 6 joins it.
        if (open && open->fg == fg && open->bg == bg && open->bold == bold && open->italic == italic &&
            open->underline == underline && open->strike == strike && open->col + open->cols == c) {
            common::utf8::append(open->text, cell.ch);
            open->cols += cell.width;
            continue;
        }
        close();
        open = Run{{}, c, cell.width, fg, bg, bold, italic, underline, strike};
        common::utf8::append(open->text, cell.ch);
    }
    close();
    return runs;
}

std::uint64_t hash_of(const RunList &runs) {
    Hasher h;
    h.add(runs.size());
    for (const Run &run : runs) {
        h.add(std::string_view(run.text));
        h.add((std::uint64_t{run.col} << 32) | run.cols);
        h.add(run.fg);
        // The extra bit marks a background as present, so explicit black differs from none, which
        // adds 0.
        h.add(run.bg ? 0x1000000u | ((run.bg->r << 16) | (run.bg->g << 8) | run.bg->b) : 0u);
        h.add((run.bold ? 1u : 0u) | (run.italic ? 2u : 0u) | (run.underline ? 4u : 0u) |
              (run.strike ? 8u : 0u));
    }
    return h.value;
}

}  // namespace terminal
