#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// UTF-16 at the engine's edges (clipboard and channel texts); UTF-8 itself is common::utf8.
namespace rdp::text {

// None when the units hold an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view units);
// The same of little-endian units as bytes (an odd last byte is left out).
std::optional<std::string> utf16le_to_utf8(std::span<const uint8_t> bytes);
// Invalid input sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
// The same as little-endian bytes, with no copy of the text on the way.
std::vector<uint8_t> utf8_to_utf16le(std::string_view text);

}  // namespace rdp::text
