#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Cleaning of the texts that enter the store from a backup or an import file.
namespace db::transfer {

// Drops U+0000..U+001F and U+007F..U+009F, keeps the first `max_chars` characters of what is left,
// then trims White_Space from both ends. Invalid UTF-8 is read with U+FFFD replacements.
std::string clean(std::string_view text, size_t max_chars);

// The text (trimmed) as a port 1..65535 written plainly (an optional leading "+", ASCII digits);
// otherwise a copy of `fallback`.
std::string clean_port(std::string_view text, std::string_view fallback);

// An optional "+" and then ASCII digits only, within 32 bits; nothing otherwise.
std::optional<uint32_t> read_unsigned_decimal(std::string_view text);

}  // namespace db::transfer
