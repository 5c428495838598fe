#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "common/ssh_names.h"

// What an SSH tab runs: the target typed into the inspector, checked and turned into the exact
// argument list of the system `ssh`, the program found on PATH and the child's environment.
// Nothing here starts a process, and no password ever appears: ssh asks for it in the terminal.
namespace ssh::command {

inline constexpr std::uint16_t DEFAULT_PORT = 22;
inline constexpr std::uint32_t MAX_KEEPALIVE_SECS = 3600;

struct SshTarget {
    std::string host;
    std::uint16_t port = DEFAULT_PORT;
    std::optional<std::string> user;
    std::optional<std::filesystem::path> identity_file;
    std::optional<std::string> jump_host;  // one hop or a comma-separated list, as typed
    std::optional<std::uint32_t> keepalive_secs;
    bool forward_agent = false;

    friend bool operator==(const SshTarget &, const SshTarget &) = default;
};

// The inspector's texts as a target; never fails. Values are trimmed (Unicode white space), empty
// optional values are absent, a port that is not a whole number up to 65535 becomes 22, and a
// keepalive that is empty, not a whole number or 0 is absent.
SshTarget parse_target(std::string_view host, std::string_view port, std::string_view username,
                       std::string_view identity_file, std::string_view jump_host, std::string_view keepalive,
                       bool forward_agent);

enum class CommandError { InvalidHost, InvalidUser, InvalidPort, InvalidJumpHost, InvalidIdentityFile };

// The text the user sees, e.g. "invalid jump host".
std::string text(CommandError error);

// What the command line tells ssh about agent forwarding. Forbidden says "-a", so that a
// "ForwardAgent yes" in the user's ssh configuration cannot turn it on against the policy.
enum class AgentForwarding { Unrequested, Requested, Forbidden };

// The policy's word on agent forwarding applied to what the target asks for.
AgentForwarding agent_forwarding(const SshTarget &target, bool forbidden_by_policy);

// The arguments after the program name, ending in "--" and the host; or the first check that fails.
// They always ask for a remote terminal ("-t"), whatever the user's ssh configuration says: the tab
// is one, and the session tells the start of the remote session by ssh's switch to raw mode. No
// ConnectTimeout is given: with jump hosts it would also run while the user answers a hop's
// questions; the session times a server that does not answer instead (ssh/login_watch.h).
common::Result<std::vector<std::string>, CommandError> build_args(const SshTarget &target,
                                                                  AgentForwarding agent);

// The name rules of the target and its jump hops (common/ssh_names.h).
using common::ssh_names::Hop;
using common::ssh_names::host_ok;
using common::ssh_names::jump_ok;
using common::ssh_names::parse_jump_hosts;
using common::ssh_names::plain_jump_hosts;
using common::ssh_names::user_ok;

// A regular file with at least one execute bit (symbolic links followed).
bool is_executable(const std::filesystem::path &path);

// The first executable "ssh" in the absolute directories of PATH. Empty and relative entries are
// skipped, so nothing is ever run from the working directory.
std::optional<std::filesystem::path> find_ssh();

// Name and value pairs in the order the process holds them.
using Environment = std::vector<std::pair<std::string, std::string>>;

Environment current_environment();

// Variables that make a program load foreign code or modules (LD_PRELOAD, the GTK, GIO and
// WebKit module paths, the AppImage bundle's own variables...).
bool is_poisonous(std::string_view name);

// The environment ssh runs with: poisonous variables dropped, LD_LIBRARY_PATH kept only with its
// system entries (no snap or bundle directories), TERM=xterm-256color and COLORTERM=truecolor.
Environment sanitize_env(const Environment &environment);

}  // namespace ssh::command
