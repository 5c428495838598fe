#include "db/transfer/strict_json.h"

#include <nlohmann/json.hpp>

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
    TreeBuilder builder(shape);
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &builder,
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
