#include "db/transfer/strict_json.h"

#include <nlohmann/json.hpp>

namespace db::transfer {
namespace {

// Builds a JsonValue tree from the reader's events.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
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
    bool start_object(std::size_t) override {
        JsonValue v;
        v.kind = JsonValue::Kind::Object;
        return open(std::move(v));
    }
    bool key(string_t &value) override {
        stack_.back()->members.emplace_back(std::move(value), JsonValue{});
        return true;
    }
    bool end_object() override {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        JsonValue v;
        v.kind = JsonValue::Kind::Array;
        return open(std::move(v));
    }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override {
        return false;
    }

    JsonValue take() { return std::move(root_); }

private:
    // Places a value where the enclosing container expects it; returns where it now lives.
    JsonValue *place(JsonValue &&value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        JsonValue *parent = stack_.back();
        if (parent->kind == JsonValue::Kind::Array) {
            parent->elements.push_back(std::move(value));
            return &parent->elements.back();
        }
        parent->members.back().second = std::move(value);
        return &parent->members.back().second;
    }
    bool add(JsonValue &&value) {
        place(std::move(value));
        return true;
    }
    bool open(JsonValue &&value) {
        stack_.push_back(place(std::move(value)));
        return true;
    }

    JsonValue root_;
    // Open containers, innermost last. A container is only appended to while it is innermost,
    // so the pointers to the ones below it stay valid.
    std::vector<JsonValue *> stack_;
};

}  // namespace

std::optional<JsonValue> read_strict_json(std::string_view bytes) {
    // The reader would skip a UTF-8 byte-order mark; a document must not start with one.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    TreeBuilder builder;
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
