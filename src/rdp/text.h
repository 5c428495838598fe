#pragma once

#include <optional>
#include <string>
#include <string_view>

// UTF-16 at the engine's edges (clipboard and channel texts); UTF-8 itself is common::utf8.
namespace rdp::text {

// None when the units hold an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view units);
// Invalid input sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace rdp::text
