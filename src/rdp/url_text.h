#pragma once

#include <string>
#include <string_view>

// Byte-level text helpers of the Entra ID sign-in: percent-encoding and UTF-8 checks.
namespace rdp::url_text {

// Keeps ASCII letters, digits and "-._~"; every other byte becomes "%XX" (upper-case hex).
std::string percent_encode(std::string_view bytes);

// Decodes every "%XX" escape; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// True for strictly valid UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace rdp::url_text
