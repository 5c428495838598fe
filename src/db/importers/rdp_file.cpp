// Remote Desktop Connection files: "key:type:value" lines.
#include "common/unicode.h"
#include "db/importers/import_text.h"
#include "db/importers/importers.h"
#include "db/transfer/clean.h"

namespace db::importers {

using common::unicode::to_lower;
using common::unicode::trim;

// Takes the lines in any order and settles the address, port and resolution only after the last
// one. When a key comes twice, the later line wins; unknown keys and lines with fewer than two
// colons are skipped.
ImportResult<transfer::BackupItem> parse_rdp_file(std::string_view text, std::string_view file_name) {
    if (trim(text).empty()) return ImporterError::EmptyContent;
    transfer::BackupItem item = starting_item(strip_suffixes(file_name, ".rdp"));
    uint32_t width = 0;
    uint32_t height = 0;
    // "full address" may carry the port; "server port" gives it when the address does not.
    std::optional<std::string> address_port;
    // Kept apart from the address's port, so that the choice between them does not depend on which
    // line comes first.
    std::optional<std::string> server_port;
    for (std::string_view raw : split_lines(text)) {
        const std::string_view line = trim(raw);
        if (line.empty() || line.starts_with('#')) continue;
        const size_t first = line.find(':');
        if (first == std::string_view::npos) continue;
        // Only the first two colons separate. In "full address:s:[::1]:3390" the value keeps its
        // own colons and reaches split_server_address whole. The type between them is not checked.
        const size_t second = line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string key = to_lower(trim(line.substr(0, first)));
        const std::string_view value = trim(line.substr(second + 1));
        if (key == "full address") {
            ServerAddress address = split_server_address(value);
            item.ip = std::move(address.host);
            address_port = std::move(address.port);
        } else if (key == "server port") {
            server_port = std::string(value);
        } else if (key == "username") {
            item.username = std::string(value);
        } else if (key == "desktopwidth") {
            // A size that cannot be read becomes 0, which counts as not given.
            width = transfer::read_unsigned_decimal(value).value_or(0);
        } else if (key == "desktopheight") {
            height = transfer::read_unsigned_decimal(value).value_or(0);
        } else if (key == "audiomode") {
            // Only "0" turns sound on; any other value turns it off, and without this line the
            // item's own default stays.
            item.enable_audio = value == "0";
        } else if (key == "redirectclipboard") {
            item.enable_clipboard = value == "1";
        }
    }
    // Both sides are needed: 1920 and 1080 give "1920x1080", while a width alone leaves "Adaptive"
    // from starting_item.
    if (width > 0 && height > 0) item.resolution = std::to_string(width) + "x" + std::to_string(height);
    if (item.ip.empty()) return ImporterError::NoConnection;
    // With neither port given, "3389" from starting_item stays.
    if (address_port)
        item.port = std::move(*address_port);
    else if (server_port)
        item.port = std::move(*server_port);
    return item;
}

}  // namespace db::importers
