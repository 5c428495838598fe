// Tables of connections (RFC 4180): a header row naming the columns, one connection per further row.
#include "common/unicode.h"
#include "db/importers/import_text.h"
#include "db/importers/importers.h"

#include <initializer_list>
#include <optional>

namespace db::importers {
namespace {

using common::unicode::to_lower;
using common::unicode::trim;

using Record = std::vector<std::string>;

// Reads records one by one. A field that starts with a quote (blanks before it allowed) runs to
// the closing quote: delimiters and line breaks inside it are text, a doubled quote is one quote,
// and what follows the closing quote up to the delimiter is kept as written. A record ends at a
// line feed outside quotes; trimming takes the carriage return of a Windows line end.
class CsvReader {
public:
    CsvReader(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {}

    bool at_end() const { return pos_ >= text_.size(); }

    // The next record's fields, trimmed; nothing when a quote is never closed.
    std::optional<Record> next() {
        Record fields;
        std::string field;
        bool quoted_field = false;
        for (;;) {
            if (pos_ >= text_.size()) {
                finish(fields, field);
                return fields;
            }
            const char c = text_[pos_++];
            if (c == '"' && !quoted_field && trim(field).empty()) {
                field.clear();
                quoted_field = true;
                if (!read_quoted(field)) return std::nullopt;
            } else if (c == delimiter_) {
                finish(fields, field);
                quoted_field = false;
            } else if (c == '\n') {
                finish(fields, field);
                return fields;
            } else {
                field += c;
            }
        }
    }

private:
    bool read_quoted(std::string &field) {
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c != '"') {
                field += c;
            } else if (pos_ < text_.size() && text_[pos_] == '"') {
                field += '"';
                ++pos_;
            } else {
                return true;
            }
        }
        return false;
    }

    static void finish(Record &fields, std::string &field) {
        fields.emplace_back(trim(field));
        field.clear();
    }

    std::string_view text_;
    char delimiter_;
    size_t pos_ = 0;
};

bool is_blank(const Record &record) { return record.size() == 1 && record.front().empty(); }

// The leftmost column whose name is one of `names`.
std::optional<size_t> find_column(const Record &header, std::initializer_list<std::string_view> names) {
    for (size_t i = 0; i < header.size(); ++i)
        for (std::string_view name : names)
            if (header[i] == name) return i;
    return std::nullopt;
}

// The cell of a column, when the table has that column.
const std::string *cell(const Record &cells, std::optional<size_t> column) {
    return column ? &cells[*column] : nullptr;
}

// ";" when the header row holds one outside quotes, "," otherwise.
std::optional<char> header_delimiter(std::string_view text) {
    CsvReader reader(text, ';');
    while (!reader.at_end()) {
        auto record = reader.next();
        if (!record) return std::nullopt;
        if (!is_blank(*record)) return record->size() > 1 ? ';' : ',';
    }
    return ',';
}

}  // namespace

ImportResult<std::vector<transfer::BackupItem>> parse_csv(std::string_view text) {
    if (trim(text).empty()) return ImporterError::EmptyContent;
    const auto delimiter = header_delimiter(text);
    if (!delimiter) return ImporterError::InvalidCsvRow;

    CsvReader reader(text, *delimiter);
    Record header;
    while (!reader.at_end() && (header.empty() || is_blank(header))) {
        auto record = reader.next();
        if (!record) return ImporterError::InvalidCsvRow;
        header = std::move(*record);
    }
    for (std::string &name : header) name = to_lower(name);
    const auto name_column = find_column(header, {"name", "server_name"});
    const auto protocol_column = find_column(header, {"protocol", "proto"});
    const auto host_column = find_column(header, {"host", "ip", "address"});
    const auto port_column = find_column(header, {"port"});
    const auto user_column = find_column(header, {"username", "user"});
    if (!host_column) return ImporterError::InvalidCsvHeader;

    std::vector<transfer::BackupItem> items;
    int32_t row_index = -1;
    while (!reader.at_end()) {
        auto cells = reader.next();
        if (!cells) return ImporterError::InvalidCsvRow;
        if (is_blank(*cells)) continue;
        // A row that does not fit the header would put its values into the wrong columns.
        if (cells->size() != header.size()) return ImporterError::InvalidCsvRow;
        ++row_index;
        const std::string &host = *cell(*cells, host_column);
        if (host.empty()) continue;

        transfer::BackupItem item = starting_item(host);
        item.ip = host;
        if (auto *name = cell(*cells, name_column); name && !name->empty()) item.name = *name;
        std::string protocol;
        if (auto *p = cell(*cells, protocol_column)) protocol = known_protocol(*p);
        item.protocol = protocol.empty() ? "RDP" : protocol;
        auto *port = cell(*cells, port_column);
        item.port = port && !port->empty() ? *port : default_port(item.protocol);
        if (auto *user = cell(*cells, user_column)) item.username = *user;
        item.ref = static_cast<uint32_t>(row_index) + 1;
        item.position = row_index;
        items.push_back(std::move(item));
    }
    if (items.empty()) return ImporterError::NoConnection;
    return items;
}

}  // namespace db::importers
