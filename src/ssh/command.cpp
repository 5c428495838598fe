/*
 * Prepares everything needed to start the system's ssh client, without starting it. parse_target
 * turns form text into an SshTarget and reports no errors; build_args later checks that target and
 * either refuses it or yields the argument list, with agent_forwarding supplying its second input.
 * find_ssh locates the program on PATH. current_environment reads the process environment, and
 * sanitize_env makes a copy fit for a child process.
 */
#include "ssh/command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "common/decimal.h"
#include "common/unicode.h"
#include "common/utf8.h"

namespace ssh::command {
namespace {

// Blank text becomes nullopt, which lets build_args leave the matching option out.
std::optional<std::string> optional_text(std::string_view text) {
    std::string_view trimmed = common::unicode::trim(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// Tests decoded characters, not bytes: U+00C9 is stored as C3 89, and its second byte alone would
// wrongly fall into the 7F to 9F range.
bool has_control_character(std::string_view utf8_text) {
    for (char32_t c : common::utf8::decode_lossy(utf8_text))
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    return false;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Keeps only the entries outside the bundle and outside snap directories. With bundle "/opt/a",
// the value "/opt/a/lib::/snap/x/lib:/usr/lib" gives "/usr/lib". Empty entries go too, as the
// dynamic loader reads them as the current directory. Nullopt, also returned for invalid UTF-8,
// tells sanitize_env to drop the variable.
std::optional<std::string> filtered_library_path(std::string_view value, std::string_view bundle_dir) {
    if (!common::utf8::is_valid(value)) return std::nullopt;
    std::string kept;
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t end = value.find(':', start);
        if (end == std::string_view::npos) end = value.size();
        const std::string_view entry = value.substr(start, end - start);
        const bool system_entry = !entry.empty() && entry.find("/snap/") == std::string_view::npos &&
                                  (bundle_dir.empty() || !starts_with(entry, bundle_dir));
        if (system_entry) {
            if (!kept.empty()) kept += ':';
            kept += entry;
        }
        // After the last entry `end` equals the size, so this steps past it and ends the loop.
        start = end + 1;
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

}  // namespace

SshTarget parse_target(std::string_view host, std::string_view port, std::string_view username,
                       std::string_view identity_file, std::string_view jump_host, std::string_view keepalive,
                       bool forward_agent) {
    SshTarget target;
    target.host = std::string(common::unicode::trim(host));
    const auto port_value = common::parse_whole_number(common::unicode::trim(port), 65535);
    // A port that does not parse silently becomes the default instead of an error.
    target.port = port_value ? std::uint16_t(*port_value) : DEFAULT_PORT;
    target.user = optional_text(username);
    if (auto file = optional_text(identity_file)) target.identity_file = std::filesystem::path(*file);
    target.jump_host = optional_text(jump_host);
    const auto keepalive_value = common::parse_whole_number(common::unicode::trim(keepalive), UINT32_MAX);
    // Zero or unreadable text leaves the keepalive unset, so build_args adds no keepalive options.
    if (keepalive_value && *keepalive_value != 0) target.keepalive_secs = std::uint32_t(*keepalive_value);
    target.forward_agent = forward_agent;
    return target;
}

std::string text(CommandError error) {
    switch (error) {
        case CommandError::InvalidHost:
            return "invalid host name";
        case CommandError::InvalidUser:
            return "invalid user name";
        case CommandError::InvalidPort:
            return "invalid port";
        case CommandError::InvalidJumpHost:
            return "invalid jump host";
        case CommandError::InvalidIdentityFile:
            return "invalid identity file path";
    }
    return {};
}

// The policy outranks the target: a forbidden agent stays forbidden even when the target asks for
// it.
AgentForwarding agent_forwarding(const SshTarget &target, bool forbidden_by_policy) {
    if (forbidden_by_policy) return AgentForwarding::Forbidden;
    return target.forward_agent ? AgentForwarding::Requested : AgentForwarding::Unrequested;
}

// Stops at the first field it refuses. Each option and its value are separate list elements, so
// spaces in a path need no shell quoting.
common::Result<std::vector<std::string>, CommandError> build_args(const SshTarget &target,
                                                                  AgentForwarding agent) {
    std::vector<std::string> args;
    if (!host_ok(target.host)) return CommandError::InvalidHost;
    if (target.port == 0) return CommandError::InvalidPort;
    args.insert(args.end(), {"-p", std::to_string(target.port)});
    if (target.user) {
        if (!user_ok(*target.user)) return CommandError::InvalidUser;
        args.insert(args.end(), {"-l", *target.user});
    }
    if (target.identity_file) {
        const std::string path = target.identity_file->string();
        if (path.empty() || has_control_character(path)) return CommandError::InvalidIdentityFile;
        args.insert(args.end(), {"-i", path});
    }
    if (target.jump_host) {
        const auto hops = plain_jump_hosts(*target.jump_host);
        if (!hops) return CommandError::InvalidJumpHost;
        // Passes on the text that plain_jump_hosts returned, not the text as entered.
        args.insert(args.end(), {"-J", *hops});
    }
    if (target.keepalive_secs && *target.keepalive_secs != 0) {
        // Longer intervals are cut to the maximum. With an interval of 30, ssh gives up after
        // three unanswered probes, about 90 seconds.
        const std::uint32_t interval = std::min(*target.keepalive_secs, MAX_KEEPALIVE_SECS);
        args.insert(args.end(),
                    {"-o", "ServerAliveInterval=" + std::to_string(interval), "-o", "ServerAliveCountMax=3"});
    }
    args.emplace_back("-t");
    // Unrequested adds neither flag and so leaves the choice to the user's ssh configuration; "-a"
    // overrides that configuration.
    if (agent == AgentForwarding::Requested) args.emplace_back("-A");
    if (agent == AgentForwarding::Forbidden) args.emplace_back("-a");
    // The "--" ends option parsing, so the host can never be read as an option. It must stay last,
    // since ssh would take further words as a remote command.
    args.insert(args.end(), {"--", target.host});
    return args;
}

// Follows symbolic links and accepts an execute bit for owner, group or others; it does not test
// whether the current user holds that right. Directories fail the regular-file test.
bool is_executable(const std::filesystem::path &path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0;
}

std::optional<std::filesystem::path> find_ssh() {
    const char *path = std::getenv("PATH");
    if (!path) return std::nullopt;
    const std::string_view entries(path);
    std::size_t start = 0;
    while (start <= entries.size()) {
        std::size_t end = entries.find(':', start);
        if (end == std::string_view::npos) end = entries.size();
        const std::filesystem::path directory(entries.substr(start, end - start));
        // The first match in PATH order wins. Relative and empty entries are skipped, so an ssh in
        // the current directory is not picked up through them.
        if (directory.is_absolute() && is_executable(directory / "ssh")) return directory / "ssh";
        start = end + 1;
    }
    return std::nullopt;
}

Environment current_environment() {
    Environment environment;
    for (char **entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        // Splits at the first equals sign, so "A=b=c" gives the name "A" and the value "b=c".
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        environment.emplace_back(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

// Prefixes also match longer names: "GTK_" covers GTK_THEME, and "APPDIR" covers itself and
// whatever begins with it.
bool is_poisonous(std::string_view name) {
    constexpr std::string_view EXACT[] = {"LD_PRELOAD", "OPENSSL_CONF", "OPENSSL_MODULES",
                                          "GSETTINGS_SCHEMA_DIR"};
    constexpr std::string_view PREFIXES[] = {"GTK_",   "GDK_",     "GIO_", "WEBKIT_",
                                             "APPDIR", "APPIMAGE", "OWD",  "ARGV0"};
    return std::find(std::begin(EXACT), std::end(EXACT), name) != std::end(EXACT) ||
           std::any_of(std::begin(PREFIXES), std::end(PREFIXES),
                       [name](std::string_view prefix) { return starts_with(name, prefix); });
}

Environment sanitize_env(const Environment &environment) {
    std::string bundle_dir;
    // A pass of its own, because LD_LIBRARY_PATH may come before APPDIR in the list and its filter
    // needs the bundle directory.
    for (const auto &[name, value] : environment)
        if (name == "APPDIR") bundle_dir = common::utf8::lossy(value);
    Environment out;
    for (const auto &[raw_name, value] : environment) {
        // The lossy name serves only the comparisons; the original bytes are what is passed on.
        const std::string name = common::utf8::lossy(raw_name);
        if (name == "TERM" || name == "COLORTERM" || is_poisonous(name)) continue;
        if (name == "LD_LIBRARY_PATH") {
            if (auto kept = filtered_library_path(value, bundle_dir)) out.emplace_back(raw_name, *kept);
            continue;
        }
        out.emplace_back(raw_name, value);
    }
    // Inherited values were skipped above, so the child gets exactly one of each.
    out.emplace_back("TERM", "xterm-256color");
    out.emplace_back("COLORTERM", "truecolor");
    return out;
}

}  // namespace ssh::command
