#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

// The `vnc` section of the administrator policy files. Read afresh at every load; no state.
namespace vnc::policy {

// The section of one file; missing keys take these defaults.
struct VncPolicy {
    bool enabled = true;
    std::vector<std::string> allowed_hosts;
    bool forbid_unencrypted = false;
    bool force_view_only = false;
    bool forbid_clipboard = false;
};

struct Loaded {
    enum class Kind { Absent, Present, Failed };
    Kind kind = Kind::Absent;
    VncPolicy policy;   // Present
    std::string error;  // Failed: the path, ": " and the reason
};

// Reads one policy file for its `vnc` section.
Loaded load_file(const std::filesystem::path &path);

// Why check() refuses a connection.
struct Denied {
    enum class Kind { Disabled, HostNotAllowed, UnencryptedForbidden, Unreadable };
    Kind kind = Kind::Disabled;
    std::string load_error;  // Unreadable

    // The text shown to users.
    std::string text() const;
};

// All policy files folded together: a later file can only narrow what an earlier one allows.
struct EffectiveVncPolicy {
    std::vector<std::vector<std::string>> host_lists;  // the host must match every list
    std::optional<std::string> load_error;             // the last failing file's text
    bool enabled = true;
    bool forbid_unencrypted = false;
    bool force_view_only = false;
    bool forbid_clipboard = false;

    // The system file, then the per-user file. Never fails.
    static EffectiveVncPolicy load_default();
    // The given files in order (the readers' own tests point this at their fixtures).
    static EffectiveVncPolicy load_from(const std::vector<std::filesystem::path> &paths);

    // `encrypted`: the connection runs over TLS (VeNCrypt).
    common::Result<void, Denied> check(const std::string &host, bool encrypted) const;
};

}  // namespace vnc::policy
