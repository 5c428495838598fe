#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

// The `ssh` section of the administrator policy files. Read afresh at every load; no state.
namespace ssh::policy {

// The section of one file; missing keys take these defaults.
struct SshPolicy {
    bool enabled = true;
    std::vector<std::string> allowed_hosts;
    bool forbid_agent_forwarding = false;
};

struct Loaded {
    enum class Kind { Absent, Present, Failed };
    Kind kind = Kind::Absent;
    SshPolicy policy;   // Present
    std::string error;  // Failed: the path, ": " and the reason
};

// Reads one policy file for its `ssh` section.
Loaded load_file(const std::filesystem::path &path);

// Why check() refuses a connection.
struct Denied {
    enum class Kind { Disabled, HostNotAllowed, Unreadable };
    Kind kind = Kind::Disabled;
    std::string load_error;  // Unreadable

    // The text shown to users.
    std::string text() const;
};

// All policy files folded together: a later file can only narrow what an earlier one allows.
struct EffectivePolicy {
    std::vector<std::vector<std::string>> host_lists;  // the host must match every list
    std::optional<std::string> load_error;             // the last failing file's text
    bool enabled = true;
    bool forbid_agent_forwarding = false;  // callers apply it; check() ignores it

    // The system file, then the per-user file. Never fails.
    static EffectivePolicy load_default();
    // The given files in order (the readers' own tests point this at their fixtures).
    static EffectivePolicy load_from(const std::vector<std::filesystem::path> &paths);

    common::Result<void, Denied> check(const std::string &host) const;
};

}  // namespace ssh::policy
