#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace db::transfer {

// A JSON value as read, keeping what a strict record reader needs: whether a number had a
// fraction or an exponent, and every object member in order, repeated keys included.
struct JsonValue {
    enum class Kind { Null, Boolean, Integer, Float, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    // Integer: sign and magnitude (integers of up to 64 bits; wider ones read as Float).
    bool negative = false;
    uint64_t magnitude = 0;
    std::string text;
    std::vector<JsonValue> elements;
    std::vector<std::pair<std::string, JsonValue>> members;
};

// Reads exactly one JSON value (RFC 8259) surrounded by optional blanks, tabs, line feeds and
// carriage returns. A leading byte-order mark, trailing data, invalid UTF-8 and unpaired
// surrogate escapes fail the read.
std::optional<JsonValue> read_strict_json(std::string_view bytes);

// Decodes the members of one JSON object against a fixed list of known keys: a known key that
// occurs twice fails, unknown keys are skipped with their values.
class ObjectFields {
public:
    // Fails when `value` is not an object or repeats a known key. `known` must outlive the result.
    static std::optional<ObjectFields> of(const JsonValue &value, const std::vector<std::string_view> &known);

    // The value of a known key, or nullptr when the key is absent.
    const JsonValue *get(std::string_view key) const;

private:
    const std::vector<std::string_view> *known_ = nullptr;
    std::vector<const JsonValue *> values_;
};

}  // namespace db::transfer
