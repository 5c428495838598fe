#pragma once

#include "db/transfer/backup.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text conventions shared by the connection file readers.
namespace db::importers {

// Lines cut at each line feed (a carriage return before it goes with it); a last empty piece is
// not a line. A lone carriage return does not end a line.
std::vector<std::string_view> split_lines(std::string_view text);

// The item a reader starts from before the file's values overwrite it.
transfer::BackupItem starting_item(std::string name);

// `name` with every trailing `suffix` removed (letter case respected).
std::string strip_suffixes(std::string_view name, std::string_view suffix);

struct ServerAddress {
    std::string host;
    std::optional<std::string> port;
};

// Reads a server text into host and port: "[v6]:port" is a bracketed host and a port; a text
// with exactly one colon is host and port; a text with no colon, or with two or more outside
// brackets, is all host and names no port.
ServerAddress split_server_address(std::string_view value);

// The default port of a protocol name: "22" for SSH, "5900" for VNC, "3389" otherwise.
std::string default_port(std::string_view protocol);

// The upper-cased text when it is exactly "RDP", "SSH" or "VNC"; empty otherwise.
std::string known_protocol(std::string_view text);

}  // namespace db::importers
