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

// What a reader keeps of an object: the values of its known keys. `nested[i]` describes the
// objects under `keys[i]` (an object value, or each element of a list value); nullptr marks a
// key whose value must be a plain value (null, boolean, number or text).
struct JsonShape {
    std::vector<std::string_view> keys;
    std::vector<const JsonShape *> nested;

    // A shape whose keys all hold plain values except those listed in `records`.
    static JsonShape of(std::vector<std::string_view> keys,
                        std::vector<std::pair<std::string_view, const JsonShape *>> records = {});
};

// Reads exactly one JSON value (RFC 8259) surrounded by optional blanks, tabs, line feeds and
// carriage returns. A leading byte-order mark, trailing data, invalid UTF-8 and unpaired
// surrogate escapes fail the read. Only what `shape` describes is kept: the members of unknown
// keys are checked for syntax and dropped, however deep they nest, and a value of a kind that
// the shape cannot hold (a list of plain values, a list inside a list, an object where a plain
// value belongs) fails the read at once. So the kept tree is a few levels deep and no larger
// than the known content.
std::optional<JsonValue> read_strict_json(std::string_view bytes, const JsonShape &shape);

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
