// Tables of connections: a header row naming the columns, one connection per further row.
#include "common/unicode.h"
#include "db/importers/import_text.h"
#include "db/importers/importers.h"

#include <initializer_list>
#include <optional>

namespace db::importers {
namespace {

using common::unicode::to_lower;
using common::unicode::trim;

// The leftmost column whose name is one of `names`.
std::optional<size_t> find_column(const std::vector<std::string> &header,
                                  std::initializer_list<std::string_view> names) {
    for (size_t i = 0; i < header.size(); ++i)
        for (std::string_view name : names)
            if (header[i] == name) return i;
    return std::nullopt;
}

// The trimmed cell of a column, when the table has that column and the row reaches it.
std::optional<std::string_view> cell(const std::vector<std::string_view> &cells,
                                     std::optional<size_t> column) {
    if (!column || *column >= cells.size()) return std::nullopt;
    return cells[*column];
}

}  // namespace

ImportResult<std::vector<transfer::BackupItem>> parse_csv(std::string_view text) {
    const std::vector<std::string_view> lines = split_lines(text);
    size_t header_line = 0;
    while (header_line < lines.size() && trim(lines[header_line]).empty()) ++header_line;
    if (header_line == lines.size()) return ImporterError::EmptyContent;

    const std::string_view header_row = lines[header_line];
    const char delimiter = header_row.find(';') != std::string_view::npos ? ';' : ',';
    std::vector<std::string> header;
    for (std::string_view name : split_all(header_row, delimiter)) header.push_back(to_lower(trim(name)));
    const auto name_column = find_column(header, {"name", "server_name"});
    const auto protocol_column = find_column(header, {"protocol", "proto"});
    const auto host_column = find_column(header, {"host", "ip", "address"});
    const auto port_column = find_column(header, {"port"});
    const auto user_column = find_column(header, {"username", "user"});
    if (!host_column) return ImporterError::InvalidCsvHeader;

    std::vector<transfer::BackupItem> items;
    int32_t row_index = -1;
    for (size_t l = header_line + 1; l < lines.size(); ++l) {
        if (trim(lines[l]).empty()) continue;
        ++row_index;
        std::vector<std::string_view> cells = split_all(lines[l], delimiter);
        for (std::string_view &c : cells) c = trim(c);
        const auto host = cell(cells, host_column);
        if (!host || host->empty()) continue;

        transfer::BackupItem item = starting_item(std::string(*host));
        item.ip = std::string(*host);
        if (auto name = cell(cells, name_column); name && !name->empty()) item.name = std::string(*name);
        std::string protocol;
        if (auto p = cell(cells, protocol_column)) protocol = known_protocol(*p);
        item.protocol = protocol.empty() ? "RDP" : protocol;
        auto port = cell(cells, port_column);
        item.port = port && !port->empty() ? std::string(*port) : default_port(item.protocol);
        if (auto user = cell(cells, user_column)) item.username = std::string(*user);
        item.ref = static_cast<uint32_t>(row_index) + 1;
        item.position = row_index;
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace db::importers
