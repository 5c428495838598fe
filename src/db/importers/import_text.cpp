/*
 * Holds the small text rules the connection readers share: cutting lines, splitting addresses, and
 * the defaults for items and ports. Each function works from its arguments alone.
 */
#include "db/importers/import_text.h"

#include "common/unicode.h"

namespace db::importers {

using common::unicode::trim;

// The pieces are views into `text`, so its buffer must outlive them. "a\r\n\nb" gives "a", "" and
// "b": empty lines in the middle are kept.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The port here fits the protocol set here; a reader that changes the protocol has to set the port
// as well.
transfer::BackupItem starting_item(std::string name) {
    transfer::BackupItem item;
    item.ref = 1;
    item.name = std::move(name);
    item.protocol = "RDP";
    item.port = "3389";
    item.resolution = "Adaptive";
    item.resolution_scale = "100%";
    item.security_protocol = "Auto";
    item.quality = "Medium";
    return item;
}

// Every string ends with an empty suffix, so without the emptiness test the loop would never
// finish. "a.rdp.rdp" with ".rdp" gives "a".
std::string strip_suffixes(std::string_view name, std::string_view suffix) {
    while (!suffix.empty() && name.ends_with(suffix)) name.remove_suffix(suffix.size());
    return std::string(name);
}

ServerAddress split_server_address(std::string_view value) {
    if (value.starts_with('[')) {
        // For "[::1]:3390" the bracket closes at 4, so the host is the 3 characters "::1" and the
        // rest, ":3390", gives port "3390". Any other text after the bracket falls through to the
        // colon rules below.
        const size_t close = value.find(']');
        if (close != std::string_view::npos) {
            std::string_view rest = value.substr(close + 1);
            if (rest.empty()) return {std::string(trim(value.substr(1, close - 1))), std::nullopt};
            if (rest.front() == ':')
                return {std::string(trim(value.substr(1, close - 1))), std::string(trim(rest.substr(1)))};
        }
    }
    // A second colon means a bare IPv6 address such as "fe80::1", whose last group must not be
    // taken for a port.
    const size_t colon = value.find(':');
    if (colon == std::string_view::npos || value.find(':', colon + 1) != std::string_view::npos)
        return {std::string(value), std::nullopt};
    return {std::string(trim(value.substr(0, colon))), std::string(trim(value.substr(colon + 1)))};
}

std::string default_port(std::string_view protocol) {
    if (protocol == "SSH") return "22";
    if (protocol == "VNC") return "5900";
    return "3389";
}

std::string known_protocol(std::string_view text) {
    std::string upper = common::unicode::to_upper(text);
    if (upper == "RDP" || upper == "SSH" || upper == "VNC") return upper;
    return {};
}

}  // namespace db::importers
