/*
 * Reads typed values out of one JSON object and collects failures in a single flag. The readers
 * share one lookup that deals with absent keys, and the typed reads add a check of the value's
 * kind. Once the flag is set, later lookups return nullptr, so a caller can read its fields in a
 * row and ask ok() once at the end.
 */
#include "db/transfer/record_fields.h"

#include <limits>

namespace db::transfer {

// failed_ is computed from fields_, which works because fields_ is declared first and so
// initialised first.
RecordFields::RecordFields(const JsonValue &value, const std::vector<std::string_view> &known)
    : fields_(ObjectFields::of(value, known)), failed_(!fields_) {}

const JsonValue *RecordFields::present(std::string_view key, Need need) {
    // fields_ is empty only when failed_ is set, so this test also guards the dereference below.
    if (failed_) return nullptr;
    const JsonValue *v = fields_->get(key);
    if (!v && need == Need::Required) failed_ = true;
    return v;
}

const JsonValue *RecordFields::value_of_kind(std::string_view key, Need need, JsonValue::Kind kind) {
    const JsonValue *v = present(key, need);
    if (!v) return nullptr;
    if (v->kind != kind) {
        failed_ = true;
        return nullptr;
    }
    return v;
}

void RecordFields::text(std::string_view key, std::string &out, Need need) {
    if (const JsonValue *v = value_of_kind(key, need, JsonValue::Kind::String)) out = v->text;
}

void RecordFields::boolean(std::string_view key, bool &out, Need need) {
    if (const JsonValue *v = value_of_kind(key, need, JsonValue::Kind::Boolean)) out = v->boolean;
}

void RecordFields::u32(std::string_view key, uint32_t &out, Need need) {
    const JsonValue *v = value_of_kind(key, need, JsonValue::Kind::Integer);
    if (!v) return;
    // A negative zero passes as 0; -1 and 4294967296 fail.
    if (v->negative ? v->magnitude != 0 : v->magnitude > std::numeric_limits<uint32_t>::max()) {
        failed_ = true;
        return;
    }
    out = static_cast<uint32_t>(v->magnitude);
}

void RecordFields::i32(std::string_view key, int32_t &out, Need need) {
    const JsonValue *v = value_of_kind(key, need, JsonValue::Kind::Integer);
    if (!v) return;
    // The negative side reaches one further: -2147483648 passes, 2147483648 fails.
    const uint64_t limit = v->negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    if (v->magnitude > limit) {
        failed_ = true;
        return;
    }
    out = v->negative ? static_cast<int32_t>(-static_cast<int64_t>(v->magnitude))
                      : static_cast<int32_t>(v->magnitude);
}

void RecordFields::nullable_u32(std::string_view key, std::optional<uint32_t> &out) {
    const JsonValue *v = present(key, Need::Optional);
    if (!v || v->kind == JsonValue::Kind::Null) return;
    uint32_t value = 0;
    u32(key, value, Need::Required);
    // A wrong kind or range has set the flag by now, and out then keeps its old value.
    if (ok()) out = value;
}

const JsonValue *RecordFields::list(std::string_view key) {
    return value_of_kind(key, Need::Required, JsonValue::Kind::Array);
}

}  // namespace db::transfer
