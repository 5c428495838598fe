#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Standard base64 (RFC 4648 alphabet, "=" padding).
namespace security::base64 {

std::string encode(const unsigned char *data, size_t size);
inline std::string encode(const std::vector<unsigned char> &bytes) {
    return encode(bytes.data(), bytes.size());
}

// Strict: only the canonical encoding of some bytes is accepted (no blanks, exact padding,
// zero trailing bits); anything else gives nothing.
std::optional<std::vector<unsigned char>> decode(std::string_view text);

}  // namespace security::base64
