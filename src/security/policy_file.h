#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The administrator policy files: "/etc/quintaris/policy.toml", then "quintaris/policy.toml" in
// the user's configuration directory. Shared by the per-protocol policy readers.
namespace security::policy_file {

inline constexpr const char *SYSTEM_POLICY_PATH = "/etc/quintaris/policy.toml";

// "policy.toml" in the program's configuration directory (common::paths::config_dir():
// $XDG_CONFIG_HOME when absolute, else .config in the home directory); nothing without a home.
std::optional<std::filesystem::path> user_policy_path();

// The system file, then the per-user file when there is one.
std::vector<std::filesystem::path> default_paths();

inline constexpr size_t MAX_POLICY_FILE_BYTES = 1 << 20;

// The text of one policy file, read the way every policy reader reads it. `missing` when nothing
// is there; a symbolic link whose target is missing is an error, not a missing file. Refused with
// `error`: a file that is not a regular file, one that users other than its owner may write (a
// group or other write bit), one larger than MAX_POLICY_FILE_BYTES, and any read error.
struct PolicyText {
    bool missing = false;
    std::string text;
    std::string error;
};
PolicyText read_policy_file(const std::filesystem::path &path);

enum class FieldType { Boolean, StringArray };
struct Field {
    std::string_view key;
    FieldType type;
};

// The keys a section set; keys it leaves out are absent here.
struct SectionValues {
    std::map<std::string, bool, std::less<>> booleans;
    std::map<std::string, std::vector<std::string>, std::less<>> lists;

    bool boolean_or(std::string_view key, bool fallback) const;
    std::vector<std::string> list_or_empty(std::string_view key) const;
};

// One file read for one section.
struct Loaded {
    enum class Kind { Absent, Present, Failed };
    Kind kind = Kind::Absent;
    SectionValues values;  // Present
    std::string error;     // Failed: the path, ": " and the reason
};

// Reads one file and its top-level `section` (a table in any form, or an array whose elements
// follow `fields` by position). Absent when the file does not exist or has no such key; Failed
// when it cannot be read, is not UTF-8 or not TOML, or the section holds an unknown key or a
// value of the wrong type.
Loaded load_section(const std::filesystem::path &path, std::string_view section,
                    std::span<const Field> fields);

// Host matching: both trimmed and ASCII-lower-cased; "*" matches all, "*.domain" matches a host
// with at least one character before ".domain", anything else matches only the equal host.
bool host_matches(std::string_view entry, std::string_view host);
// True when some entry of the list matches.
bool host_in_list(const std::vector<std::string> &entries, std::string_view host);

}  // namespace security::policy_file
