// Remmina profiles: "key=value" lines in sections.
#include "common/unicode.h"
#include "db/importers/import_text.h"
#include "db/importers/importers.h"

namespace db::importers {

using common::unicode::to_lower;
using common::unicode::trim;

ImportResult<transfer::BackupItem> parse_remmina_file(std::string_view text, std::string_view file_name) {
    if (trim(text).empty()) return ImporterError::EmptyContent;
    transfer::BackupItem item = starting_item(strip_suffixes(file_name, ".remmina"));
    for (std::string_view raw : split_lines(text)) {
        const std::string_view line = trim(raw);
        if (line.empty() || line.starts_with('#') || line.starts_with('[')) continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string key = to_lower(trim(line.substr(0, equals)));
        const std::string_view value = trim(line.substr(equals + 1));
        if (key == "name") {
            if (!value.empty()) item.name = std::string(value);
        } else if (key == "server") {
            apply_server_address(value, item);
        } else if (key == "protocol") {
            if (std::string protocol = known_protocol(value); !protocol.empty())
                item.protocol = std::move(protocol);
        } else if (key == "username") {
            item.username = std::string(value);
        }
    }
    if ((item.port == "3389" || item.port.empty()) && item.protocol != "RDP")
        item.port = default_port(item.protocol);
    return item;
}

}  // namespace db::importers
