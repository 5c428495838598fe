#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The names an SSH connection hands to OpenSSH: the host and user of the target and of every hop
// of a jump-host list. The form, the importer and the command line all judge them here.
//
// ssh runs a jump hop as a command line of the user's shell ("exec ssh -l USER -p PORT ... HOST",
// nothing quoted) after expanding "%" tokens in it, so a hop's names take only characters that
// stay one plain word there: no quotes, "$", backquote, backslash, spaces or ";|&<>()", no "%",
// and no leading "-" anywhere (it would read as an option). The target's user goes to ssh as an
// argument of its own and may hold the "$" of a machine account and the "\" of a domain login.
namespace common::ssh_names {

inline constexpr std::size_t MAX_HOST_BYTES = 253;
inline constexpr std::size_t MAX_USER_BYTES = 64;
inline constexpr std::size_t MAX_JUMP_BYTES = 512;

// The target host: 1 to 253 ASCII letters, digits and ".", "-", "_", ":" (IPv6) and "%" (an IPv6
// zone, "fe80::1%eth0"); no leading "-".
bool host_ok(std::string_view host);

// The target's login name: 1 to 64 ASCII letters, digits and "$", "-", ".", "\", "_" ("svc$",
// "CORP\bob"); no leading "-". A ProxyCommand or LocalCommand of the user's own ssh configuration
// may hand the name ("%r") to a shell, so "$" stands only where no shell expands it (last, or
// before "." or "\": not before a letter, digit, "_", "$" or "-"), and "\" is not last (it would
// join the next word; ssh refuses it there itself).
bool user_ok(std::string_view user);

// A hop's login name: 1 to 64 ASCII letters, digits and ".", "-", "_" (the portable user names of
// POSIX); no leading "-".
bool hop_user_ok(std::string_view user);

// One hop of a jump-host list: [user@]host[:port], the host an IPv6 address in brackets where
// it has a port ("[fd00::1]:2222"). `host` holds the address without its brackets.
struct Hop {
    std::optional<std::string> user;
    std::string host;
    std::optional<std::uint16_t> port;

    friend bool operator==(const Hop &, const Hop &) = default;
};

// The hops of a jump-host text (at most 512 bytes, hops separated by commas, each trimmed), or
// nothing when any part breaks the rules. A hop's host is a target host without "%", or an
// address of hexadecimal digits, ":" and "." in brackets. A port is 1 to 65535; a rest whose last
// ":" is followed by anything but digits keeps that colon in its host.
std::optional<std::vector<Hop>> parse_jump_hosts(std::string_view text);

bool jump_ok(std::string_view text);

// The jump-host text as ssh is given it: the hops trimmed and joined by bare commas; nothing when
// the rules refuse it. ssh reads a -J list only up to its first white space: the hops after it
// would be dropped without a word, or the whole list refused.
std::optional<std::string> plain_jump_hosts(std::string_view text);

}  // namespace common::ssh_names
