#pragma once

#include <cstddef>

// The scrollback position of one terminal view, in rows of the line space (history rows first,
// then the screen).
namespace terminal {

// Wheel delta units per row; a positive delta moves back into the history.
inline constexpr double WHEEL_UNITS_PER_ROW = 20.0;

// The line shown in the top screen row.
std::size_t top_line(std::size_t history, std::size_t offset);

// offset + delta, clamped to 0 .. history.
std::size_t scroll_lines(std::size_t offset, long long delta, std::size_t history);

struct Viewport {
    std::size_t offset = 0;   // rows scrolled back; 0 = the live screen
    std::size_t history = 0;  // the history length seen at the last update
    double remainder = 0;     // wheel movement not applied yet, in rows

    // Applies a wheel turn; true when the offset changed. Movement against an end is not kept.
    bool wheel(double delta, std::size_t history);
    // Back to the live screen.
    void reset(std::size_t history);
    // Keeps a scrolled-back view on the same lines while new rows enter the history.
    void on_output(std::size_t history);
};

}  // namespace terminal
