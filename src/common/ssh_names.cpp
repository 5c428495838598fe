#include "common/ssh_names.h"

#include <algorithm>

#include "common/decimal.h"
#include "common/unicode.h"

namespace common::ssh_names {
namespace {

bool ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Length limits, no leading "-", and only letters, digits and the listed characters.
bool name_ok(std::string_view text, std::size_t max_bytes, std::string_view extra) {
    if (text.empty() || text.size() > max_bytes || text.front() == '-') return false;
    return std::all_of(text.begin(), text.end(),
                       [extra](char c) { return ascii_alnum(c) || extra.find(c) != std::string_view::npos; });
}

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The address inside "[...]": hexadecimal digits, ":" and "." with at least one ":".
bool bracketed_address_ok(std::string_view address) {
    return !address.empty() && address.size() <= MAX_HOST_BYTES &&
           address.find(':') != std::string_view::npos &&
           std::all_of(address.begin(), address.end(),
                       [](char c) { return hex_digit(c) || c == ':' || c == '.'; });
}

// The host of a hop: "%" would be expanded by ssh, so a zone id cannot be given there.
std::optional<std::string> hop_host(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        const std::string_view address = text.substr(1, text.size() - 2);
        if (!bracketed_address_ok(address)) return std::nullopt;
        return std::string(address);
    }
    if (!name_ok(text, MAX_HOST_BYTES, "-.:_")) return std::nullopt;
    return std::string(text);
}

std::optional<Hop> parse_hop(std::string_view text) {
    Hop hop;
    std::string_view rest = text;
    if (const auto at = text.find('@'); at != std::string_view::npos) {
        if (!hop_user_ok(text.substr(0, at))) return std::nullopt;
        hop.user = std::string(text.substr(0, at));
        rest = text.substr(at + 1);
    }
    if (const auto colon = rest.rfind(':');
        colon != std::string_view::npos && all_digits(rest.substr(colon + 1))) {
        const auto port = parse_whole_number(rest.substr(colon + 1), 65535);
        if (!port || *port == 0) return std::nullopt;
        hop.port = std::uint16_t(*port);
        rest = rest.substr(0, colon);
    }
    auto host = hop_host(rest);
    if (!host) return std::nullopt;
    hop.host = std::move(*host);
    return hop;
}

// The hops of a jump-host text, each trimmed; nothing when the text is empty or too long.
std::optional<std::vector<std::string_view>> hop_texts(std::string_view text) {
    if (text.empty() || text.size() > MAX_JUMP_BYTES) return std::nullopt;
    std::vector<std::string_view> hops;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        hops.push_back(unicode::trim(text.substr(start, end - start)));
        start = end + 1;
    }
    return hops;
}

}  // namespace

bool host_ok(std::string_view host) { return name_ok(host, MAX_HOST_BYTES, "%-.:_"); }

bool user_ok(std::string_view user) {
    if (!name_ok(user, MAX_USER_BYTES, "$-.\\_") || user.back() == '\\') return false;
    // Of the characters a name takes, a shell reads "$" before a letter, digit, "_", "$" or "-"
    // as a parameter; before "." or "\\", or last, it stays itself.
    for (auto at = user.find('$'); at != std::string_view::npos && at + 1 < user.size();
         at = user.find('$', at + 1))
        if (user[at + 1] != '.' && user[at + 1] != '\\') return false;
    return true;
}

bool hop_user_ok(std::string_view user) { return name_ok(user, MAX_USER_BYTES, "-._"); }

std::optional<std::vector<Hop>> parse_jump_hosts(std::string_view text) {
    const auto texts = hop_texts(text);
    if (!texts) return std::nullopt;
    std::vector<Hop> hops;
    for (std::string_view hop_text : *texts) {
        auto hop = parse_hop(hop_text);
        if (!hop) return std::nullopt;
        hops.push_back(std::move(*hop));
    }
    return hops;
}

bool jump_ok(std::string_view text) { return parse_jump_hosts(text).has_value(); }

std::optional<std::string> plain_jump_hosts(std::string_view text) {
    if (!jump_ok(text)) return std::nullopt;
    const auto hops = hop_texts(text);
    std::string joined;
    for (std::string_view hop : *hops) {
        if (!joined.empty()) joined += ',';
        joined += hop;
    }
    return joined;
}

}  // namespace common::ssh_names
