#pragma once

#include <string>
#include <string_view>

// Decoding and cleaning of text received from a server.
namespace vnc {

// Clipboard text: printable characters, tab and line feed. Bytes that are not valid UTF-8 are
// read as Latin-1, the protocol's own encoding.
std::string sanitize_clipboard(std::string_view bytes);

}  // namespace vnc
