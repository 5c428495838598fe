#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text encodings at the engine's edges.
namespace rdp::text {

// Invalid UTF-8 sequences become U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// None when the units hold an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view units);
// Invalid input sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace rdp::text
