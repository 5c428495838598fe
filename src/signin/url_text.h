#pragma once

#include <string>
#include <string_view>

// Percent-encoding for the Entra ID sign-in.
namespace signin::url_text {

// Keeps ASCII letters, digits and "-._~"; every other byte becomes "%XX" (upper-case hex).
std::string percent_encode(std::string_view bytes);

// Decodes every "%XX" escape; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace signin::url_text
