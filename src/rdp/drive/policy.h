#pragma once

#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The administrator's drive redirection policy: the `drive_redirection` table (or, without
// one, the top-level keys) of the system policy file and then of the per-user one.
namespace rdp::drive {

struct DrivePolicy {
    bool enabled = true;
    bool force_read_only = false;
    std::vector<std::filesystem::path> allowed_roots;
    bool audit_logging = true;
    // Set when a policy file exists but cannot be read or parsed: "<path>: <reason>". Sharing
    // is then refused.
    std::optional<std::string> load_error;
    // The file that switched sharing off (the first in order), when one did.
    std::optional<std::string> disabled_by;

    // Whether a (canonical) path is one of the allowed roots or lies inside one.
    bool is_path_allowed(const std::filesystem::path &path) const;
};

inline constexpr const char *SYSTEM_POLICY_FILE = "/etc/quintaris/policy.toml";

// Where the system file is looked for (tests point it elsewhere).
void set_system_policy_file(std::filesystem::path path);
std::filesystem::path system_policy_file();
// config_dir()/policy.toml, or none without a user configuration directory.
std::optional<std::filesystem::path> user_policy_file();

// Reads one file. Errors: "Failed to read policy file {}: {}", "Failed to parse policy TOML: {}".
// A missing file is reported with `missing` set.
struct PolicyFileError {
    std::string text;
    std::string reason;
    bool missing = false;
};
std::variant<DrivePolicy, PolicyFileError> load_policy_from_file(const std::filesystem::path &path);

// Both files combined; the per-user file can only narrow what the system file allows.
DrivePolicy load_effective_policy();

// Path comparison by components: `path` equals `root` or lies inside it.
bool path_within(const std::filesystem::path &path, const std::filesystem::path &root);

}  // namespace rdp::drive
