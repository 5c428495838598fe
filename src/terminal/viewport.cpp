/*
 * Keeps a scrollback position as a number of rows back from the live screen, moved by wheel turns
 * and by growth of the history. on_output compares the new history length with the stored one to
 * tell how many rows were added.
 */
#include "terminal/viewport.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace terminal {

std::size_t top_line(std::size_t history, std::size_t offset) {
    return offset > history ? 0 : history - offset;
}

std::size_t scroll_lines(std::size_t offset, long long delta, std::size_t history) {
    constexpr auto MAX = std::numeric_limits<long long>::max();
    const long long base = offset > std::size_t(MAX) ? MAX : (long long)offset;
    long long moved = 0;
    // A sum out of range is pinned to the limit on delta's side, so the clamping below still ends
    // at 0 or history.
    if (__builtin_add_overflow(base, delta, &moved))
        moved = delta < 0 ? std::numeric_limits<long long>::min() : MAX;
    if (moved <= 0) return 0;
    return std::min(std::size_t(moved), history);
}

bool Viewport::wheel(double delta, std::size_t lines) {
    if (!std::isfinite(delta)) return false;
    remainder += delta / WHEEL_UNITS_PER_ROW;
    // At 20 units a row, a delta of 50 moves 2 rows and leaves 0.5 for the next turn.
    const double whole = std::trunc(remainder);
    remainder -= whole;
    bool changed = false;
    if (whole != 0) {
        const std::size_t before = offset;
        // Converting a double beyond the range of long long is undefined, hence the clamp.
        const auto rows = (long long)std::clamp(whole, -1e15, 1e15);
        offset = scroll_lines(offset, rows, lines);
        history = lines;
        changed = offset != before;
    }
    if ((remainder < 0 && offset == 0) || (remainder > 0 && offset >= lines)) remainder = 0;
    return changed;
}

void Viewport::reset(std::size_t lines) {
    offset = 0;
    remainder = 0;
    history = lines;
}

void Viewport::on_output(std::size_t lines) {
    // With offset 5 and a history growing from 100 to 103, offset becomes 8 and the top line stays
    // 95.
    if (offset > 0) offset = std::min(offset + (lines > history ? lines - history : 0), lines);
    history = lines;
}

}  // namespace terminal
