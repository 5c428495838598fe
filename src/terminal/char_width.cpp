/*
 * Classifies characters by binary search in tables of inclusive ranges, after quick comparisons
 * that settle common characters.
 */
#include "terminal/char_width.h"

#include <algorithm>
#include <array>
#include <utility>

namespace terminal {
namespace {

using Range = std::pair<char32_t, char32_t>;

// Both tables must stay ascending and free of overlaps for in_ranges.
constexpr std::array<Range, 7> IGNORED_RANGES{{
    {0x0000, 0x001F},
    {0x007F, 0x009F},
    {0x0300, 0x036F},
    {0x200B, 0x200F},
    {0x20D0, 0x20FF},
    {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F},
}};

constexpr std::array<Range, 11> WIDE_RANGES{{
    {0x1100, 0x115F},
    {0x2E80, 0x303E},
    {0x3041, 0xA4CF},
    {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},
    {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},
    {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF},
    {0x20000, 0x3FFFD},
}};

template <std::size_t N>
bool in_ranges(const std::array<Range, N> &ranges, char32_t ch) {
    // Finds the first range starting after ch, so only the one before it can hold ch: 0x0301 stops
    // at 0x200B and matches 0x0300 to 0x036F.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), ch,
                               [](char32_t value, const Range &r) { return value < r.first; });
    return it != ranges.begin() && ch <= std::prev(it)->second;
}

}  // namespace

bool is_ignored_char(char32_t ch) {
    // These spans are gaps in IGNORED_RANGES; a range added inside one has no effect unless this
    // test changes too.
    if ((ch >= 0x20 && ch < 0x7F) || (ch >= 0x0370 && ch < 0x200B) || (ch >= 0x2100 && ch < 0xFE00))
        return false;
    return in_ranges(IGNORED_RANGES, ch);
}

bool is_wide_char(char32_t ch) {
    if (ch < 0x1100) return false;
    if (ch >= 0x4E00 && ch <= 0x9FFF) return true;  // the common CJK block, first
    return in_ranges(WIDE_RANGES, ch);
}

}  // namespace terminal
