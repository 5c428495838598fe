#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Names of folders and connections: the one rule for what is stored as a name, whoever makes
// it (new entries, rename, import), and how the window shows a name and an address.
namespace common {

inline constexpr std::size_t ENTRY_NAME_LIMIT = 256;

// A name as it is stored: peer_text (invalid UTF-8 read as U+FFFD, control sequences and display
// controls dropped, line breaks a space, combining marks capped, cut after 256 characters), then
// trimmed of white space. Empty when nothing is left, or nothing that draws
// (unicode::draws_nothing): no name.
std::string entry_name(std::string_view text);

// Stored text as the window shows it: made one line (common::one_line), laid out from the left
// and, when it holds a right-to-left character, kept to itself, so that nothing in it can move its
// other characters or the text around it. It serves as a line of its own and as a part of a
// sentence.
std::string shown_left_to_right(std::string_view text);

// "user@host:port" (no "user@" for an empty user) laid out from the left with each part kept to
// itself when one holds a right-to-left character, so that it never carries the others along.
std::string shown_address(std::string_view user, std::string_view host, std::string_view port);

}  // namespace common
