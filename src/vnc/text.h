#pragma once

#include <string>
#include <string_view>

// Decoding and cleaning of text received from a server.
namespace vnc {

// UTF-8 with every invalid or cut-off sequence replaced by U+FFFD (one per maximal bad subpart).
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// ServerInit desktop name: printable characters only, the first 256 of them.
std::string sanitize_desktop_name(std::string_view bytes);

// Attribute values of certificate names: printable characters, no length limit.
std::string sanitize_cert_value(std::string_view bytes);

// Clipboard text: printable characters, tab and line feed. Bytes that are not valid UTF-8 are
// read as Latin-1, the protocol's own encoding.
std::string sanitize_clipboard(std::string_view bytes);

}  // namespace vnc
