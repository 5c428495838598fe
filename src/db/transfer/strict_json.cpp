#include "db/transfer/strict_json.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace db::transfer {
namespace {

// Builds the kept part of a JsonValue tree from the reader's events.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit TreeBuilder(const JsonShape &shape) : root_shape_(&shape) {}

    bool null() override { return add(JsonValue{}); }
    bool boolean(bool value) override {
        JsonValue v;
        v.kind = JsonValue::Kind::Boolean;
        v.boolean = value;
        return add(std::move(v));
    }
    bool number_integer(number_integer_t value) override {
        JsonValue v;
        v.kind = JsonValue::Kind::Integer;
        v.negative = value < 0;
        v.magnitude = value < 0 ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
        return add(std::move(v));
    }
    bool number_unsigned(number_unsigned_t value) override {
        JsonValue v;
        v.kind = JsonValue::Kind::Integer;
        v.magnitude = value;
        return add(std::move(v));
    }
    bool number_float(number_float_t, const string_t &) override {
        JsonValue v;
        v.kind = JsonValue::Kind::Float;
        return add(std::move(v));
    }
    bool string(string_t &value) override {
        JsonValue v;
        v.kind = JsonValue::Kind::String;
        v.text = std::move(value);
        return add(std::move(v));
    }
    bool binary(binary_t &) override { return false; }
    bool start_object(std::size_t) override { return open(JsonValue::Kind::Object); }
    bool key(string_t &value) override {
        if (skip_depth_ > 0) return true;
        Frame &frame = stack_.back();
        const JsonShape &shape = *frame.shape;
        for (size_t i = 0; i < shape.keys.size(); ++i) {
            if (value != shape.keys[i]) continue;
            frame.node->members.emplace_back(std::move(value), JsonValue{});
            next_ = Next::Keep;
            next_shape_ = shape.nested[i];
            return true;
        }
        next_ = Next::Skip;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JsonValue::Kind::Array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override {
        return false;
    }

    JsonValue take() { return std::move(root_); }

private:
    enum class Next { Keep, Skip };
    struct Frame {
        JsonValue *node;
        const JsonShape *shape;  // of the object itself, or of a list's elements
    };

    // Where the next value goes and what shape describes it; nullptr when it is dropped.
    JsonValue *slot(const JsonShape *&shape) {
        if (stack_.empty()) {
            shape = root_shape_;
            return &root_;
        }
        Frame &frame = stack_.back();
        if (frame.node->kind == JsonValue::Kind::Array) {
            shape = frame.shape;
            frame.node->elements.emplace_back();
            return &frame.node->elements.back();
        }
        if (next_ == Next::Skip) return nullptr;
        shape = next_shape_;
        return &frame.node->members.back().second;
    }

    bool add(JsonValue &&value) {
        if (skip_depth_ > 0) return true;
        // A list holds objects only.
        if (!stack_.empty() && stack_.back().node->kind == JsonValue::Kind::Array) return false;
        const JsonShape *shape = nullptr;
        if (JsonValue *target = slot(shape)) *target = std::move(value);
        return true;
    }

    bool open(JsonValue::Kind kind) {
        if (skip_depth_ > 0) {
            ++skip_depth_;
            return true;
        }
        const bool in_list = !stack_.empty() && stack_.back().node->kind == JsonValue::Kind::Array;
        if (in_list && kind == JsonValue::Kind::Array) return false;
        const JsonShape *shape = nullptr;
        JsonValue *target = slot(shape);
        if (!target) {
            skip_depth_ = 1;
            return true;
        }
        if (!shape) return false;  // a container where a plain value belongs
        target->kind = kind;
        stack_.push_back({target, shape});
        return true;
    }

    bool close() {
        if (skip_depth_ > 0) {
            --skip_depth_;
            return true;
        }
        stack_.pop_back();
        return true;
    }

    const JsonShape *root_shape_;
    JsonValue root_;
    // Open containers, innermost last. A container is only appended to while it is innermost,
    // so the pointers to the ones below it stay valid.
    std::vector<Frame> stack_;
    Next next_ = Next::Keep;
    const JsonShape *next_shape_ = nullptr;
    // Nesting depth inside a dropped value; 0 while values are kept.
    size_t skip_depth_ = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the whole text is one JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view text) {
    size_t i = 0;
    auto digits = [&] {
        const size_t start = i;
        while (i < text.size() && is_digit(text[i])) ++i;
        return i > start;
    };
    if (i < text.size() && text[i] == '-') ++i;
    if (i < text.size() && text[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < text.size() && text[i] == '.' && (++i, !digits())) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == text.size();
}

// The reader stops at a number JSON allows but a double cannot hold (1e400, an integer of
// thousands of digits). No known key takes a number with a fraction or an exponent, nor one
// beyond 64 bits, so each such number is read as 0.0: skipped with an unknown key, refused under
// a known one as before. Nothing when the text holds none.
std::optional<std::string> without_overflowing_numbers(std::string_view bytes) {
    auto number_char = [](char c) {
        return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    };
    std::optional<std::string> rewritten;
    size_t copied = 0;
    for (size_t i = 0; i < bytes.size();) {
        if (bytes[i] == '"') {
            for (++i; i < bytes.size() && bytes[i] != '"'; ++i)
                if (bytes[i] == '\\') ++i;
            ++i;
            continue;
        }
        if (!is_digit(bytes[i]) && bytes[i] != '-') {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < bytes.size() && number_char(bytes[i])) ++i;
        const std::string_view number = bytes.substr(start, i - start);
        double value = 0;
        if (!is_json_number(number) ||
            std::from_chars(number.data(), number.data() + number.size(), value).ec !=
                std::errc::result_out_of_range)
            continue;
        if (!rewritten) rewritten.emplace().reserve(bytes.size());
        rewritten->append(bytes.substr(copied, start - copied));
        rewritten->append("0.0");
        copied = i;
    }
    if (rewritten) rewritten->append(bytes.substr(copied));
    return rewritten;
}

}  // namespace

JsonShape JsonShape::of(std::vector<std::string_view> keys,
                        std::vector<std::pair<std::string_view, const JsonShape *>> records) {
    JsonShape shape;
    shape.nested.assign(keys.size(), nullptr);
    for (size_t i = 0; i < keys.size(); ++i)
        for (const auto &[key, nested] : records)
            if (keys[i] == key) shape.nested[i] = nested;
    shape.keys = std::move(keys);
    return shape;
}

std::optional<JsonValue> read_strict_json(std::string_view bytes, const JsonShape &shape) {
    // The reader would skip a UTF-8 byte-order mark; a document must not start with one.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    const std::optional<std::string> rewritten = without_overflowing_numbers(bytes);
    const std::string_view text = rewritten ? std::string_view(*rewritten) : bytes;
    TreeBuilder builder(shape);
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                       nlohmann::json::input_format_t::json, true);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (!ok) return std::nullopt;
    return builder.take();
}

std::optional<ObjectFields> ObjectFields::of(const JsonValue &value,
                                             const std::vector<std::string_view> &known) {
    if (value.kind != JsonValue::Kind::Object) return std::nullopt;
    ObjectFields fields;
    fields.known_ = &known;
    fields.values_.assign(known.size(), nullptr);
    for (const auto &[key, member] : value.members) {
        for (size_t i = 0; i < known.size(); ++i) {
            if (key != known[i]) continue;
            if (fields.values_[i]) return std::nullopt;
            fields.values_[i] = &member;
            break;
        }
    }
    return fields;
}

const JsonValue *ObjectFields::get(std::string_view key) const {
    for (size_t i = 0; i < known_->size(); ++i)
        if ((*known_)[i] == key) return values_[i];
    return nullptr;
}

}  // namespace db::transfer
