// Remmina profiles: "key=value" lines in sections.
#include "common/unicode.h"
#include "db/importers/import_text.h"
#include "db/importers/importers.h"

namespace db::importers {

using common::unicode::to_lower;
using common::unicode::trim;

// Keys are read in whatever order they stand, and a repeated key takes its last value. The
// protocol and port are settled after the loop, when both are known.
ImportResult<transfer::BackupItem> parse_remmina_file(std::string_view text, std::string_view file_name) {
    if (trim(text).empty()) return ImporterError::EmptyContent;
    transfer::BackupItem item = starting_item(strip_suffixes(file_name, ".remmina"));
    // Only the profile's own section counts; plugins keep settings of their own elsewhere.
    bool in_profile = false;
    std::string protocol_value;
    for (std::string_view raw : split_lines(text)) {
        const std::string_view line = trim(raw);
        if (line.starts_with('[')) {
            in_profile = line == "[remmina]";
            continue;
        }
        if (!in_profile || line.empty() || line.starts_with('#')) continue;
        // Only the first '=' splits the line: "name=a=b" gives the key "name" and the value "a=b".
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string key = to_lower(trim(line.substr(0, equals)));
        const std::string_view value = trim(line.substr(equals + 1));
        if (key == "name") {
            // An empty name keeps the one starting_item was given from the file name.
            if (!value.empty()) item.name = std::string(value);
        } else if (key == "server") {
            ServerAddress address = split_server_address(value);
            item.ip = std::move(address.host);
            if (address.port) item.port = std::move(*address.port);
        } else if (key == "protocol") {
            protocol_value = std::string(value);
        } else if (key == "username") {
            item.username = std::string(value);
        }
    }
    // Without a protocol line the item keeps the protocol of starting_item.
    if (!protocol_value.empty()) {
        item.protocol = known_protocol(protocol_value);
        if (item.protocol.empty()) return ImporterError::UnsupportedProtocol;
    }
    if (item.ip.empty()) return ImporterError::NoConnection;
    // For a protocol other than RDP, a port of 3389 or none gives way to that protocol's default,
    // even where the server line spelled 3389 out; 2222 would be kept.
    if ((item.port == "3389" || item.port.empty()) && item.protocol != "RDP")
        item.port = default_port(item.protocol);
    return item;
}

}  // namespace db::importers
