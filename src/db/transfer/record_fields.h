#pragma once

#include "db/transfer/strict_json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db::transfer {

enum class Need { Required, Optional };

// Reads the fields of one record object by the document's rules. Every reader leaves its output
// untouched when the key is absent (the caller's default stands) and marks the record failed on a
// missing required key, a null (except where null means absent) or a value of the wrong kind.
class RecordFields {
public:
    RecordFields(const JsonValue &value, const std::vector<std::string_view> &known);

    void text(std::string_view key, std::string &out, Need need);
    void boolean(std::string_view key, bool &out, Need need);
    void u32(std::string_view key, uint32_t &out, Need need);
    void i32(std::string_view key, int32_t &out, Need need);
    // Null reads as absent.
    void nullable_u32(std::string_view key, std::optional<uint32_t> &out);
    // A required list.
    const JsonValue *list(std::string_view key);

    // A nested record; null reads as absent. `read` returns the record or nothing on failure.
    template <class T, class Read>
    void nullable_record(std::string_view key, std::optional<T> &out, Read read) {
        const JsonValue *v = present(key, Need::Optional);
        if (!v || v->kind == JsonValue::Kind::Null) return;
        out = read(*v);
        if (!out) failed_ = true;
    }

    bool ok() const { return !failed_; }

private:
    // The non-null value of a key; nullptr when absent (failing when required) or null.
    const JsonValue *present(std::string_view key, Need need);
    const JsonValue *value_of_kind(std::string_view key, Need need, JsonValue::Kind kind);

    std::optional<ObjectFields> fields_;
    bool failed_ = false;
};

}  // namespace db::transfer
