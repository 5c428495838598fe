/*
 * Reads folder-sharing policy from a system file and a per-user file and merges them into one
 * DrivePolicy. Each file is parsed as TOML and its four keys are type-checked; a missing file is
 * ignored, while an unreadable or malformed one is reported through load_error. Where both files
 * load, the stricter switch wins and the user's roots can only narrow the system's. The path
 * helpers here also serve folder validation, so both sides agree on what "inside" means.
 */
#include "rdp/drive/policy.h"

#include "common/paths.h"
#include "common/utf8.h"
#include "rdp/text.h"

#include <toml++/toml.h>

#include <algorithm>
#include <iterator>
#include <mutex>

#include "security/policy_file.h"

namespace rdp::drive {
namespace {

namespace fs = std::filesystem;

// The mutex guards path, which can be replaced at run time; take it for every access.
struct SystemFile {
    std::mutex mutex;
    fs::path path = SYSTEM_POLICY_FILE;
};

// A function-local static is built on first use, and C++ makes that initialization thread-safe.
SystemFile &system_file() {
    static SystemFile SYSTEM_FILE;
    return SYSTEM_FILE;
}

struct TypeError {
    std::string text;
};

// The order matters: read_array maps array positions to these names.
constexpr const char *DRIVE_KEYS[] = {"enabled", "force_read_only", "allowed_roots", "audit_logging"};

// The `drive_redirection` table holds only the four keys, like every other policy section.
std::optional<TypeError> unknown_key(const toml::table &table) {
    for (const auto &[key, node] : table)
        if (std::find(std::begin(DRIVE_KEYS), std::end(DRIVE_KEYS), key.str()) == std::end(DRIVE_KEYS))
            return TypeError{
                "unknown field `" + std::string(key.str()) +
                "`, expected one of `enabled`, `force_read_only`, `allowed_roots`, `audit_logging`"};
    return std::nullopt;
}

// Reads the four keys of a table; a value of the wrong type is a TypeError.
std::variant<DrivePolicy, TypeError> read_table(const toml::table &table) {
    // Starts from the struct's defaults, so an absent key keeps its default and is no error.
    DrivePolicy policy;
    auto read_bool = [&](const char *key, bool &out) -> std::optional<TypeError> {
        const toml::node *node = table.get(key);
        if (!node) return std::nullopt;
        if (!node->is_boolean()) return TypeError{std::string("'") + key + "' must be a boolean"};
        out = node->as_boolean()->get();
        return std::nullopt;
    };
    for (auto [key, out] :
         {std::pair{"enabled", &policy.enabled}, std::pair{"force_read_only", &policy.force_read_only},
          std::pair{"audit_logging", &policy.audit_logging}})
        if (auto error = read_bool(key, *out)) return *error;
    if (const toml::node *roots = table.get("allowed_roots")) {
        const toml::array *list = roots->as_array();
        if (!list) return TypeError{"'allowed_roots' must be an array of strings"};
        // A single non-string entry rejects the whole policy, so a partly read list of roots is
        // never applied.
        for (const toml::node &root : *list) {
            if (!root.is_string()) return TypeError{"'allowed_roots' must be an array of strings"};
            policy.allowed_roots.emplace_back(root.as_string()->get());
        }
    }
    return policy;
}

// A positional `drive_redirection` array: enabled, force_read_only, allowed_roots, audit_logging.
std::variant<DrivePolicy, TypeError> read_array(const toml::array &array) {
    // Turns positions into named keys so that read_table does the type checks. [true, false] sets
    // enabled and force_read_only and leaves the other two at their defaults; elements past the
    // fourth are not read.
    toml::table table;
    for (size_t i = 0; i < array.size() && i < std::size(DRIVE_KEYS); ++i)
        table.insert(DRIVE_KEYS[i], *array.get(i));
    return read_table(table);
}

// A root that can't be resolved, for instance because it doesn't exist yet, is still compared by
// its normalized text.
fs::path canonical_or_written(const fs::path &path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    return error ? path.lexically_normal() : canonical;
}

// A trailing slash yields an empty last element, which is dropped so that "/srv/share/" and
// "/srv/share" give the same parts.
std::vector<fs::path> components(const fs::path &path) {
    std::vector<fs::path> parts;
    for (const fs::path &part : path.lexically_normal())
        if (!part.empty()) parts.push_back(part);
    return parts;
}

PolicyFileError read_error(const fs::path &path, std::string reason, bool missing = false) {
    return PolicyFileError{"Failed to read policy file " + path.string() + ": " + reason, reason, missing};
}

PolicyFileError parse_error(std::string reason) {
    return PolicyFileError{"Failed to parse policy TOML: " + reason, reason, false};
}

}  // namespace

// Compares whole components, not characters: /srv/share/a lies within /srv/share, but /srv/share2
// does not. A path is within itself. Nothing is resolved on disk, so callers canonicalize first
// where links matter.
bool path_within(const fs::path &path, const fs::path &root) {
    auto inner = components(path);
    auto outer = components(root);
    if (outer.size() > inner.size()) return false;
    return std::equal(outer.begin(), outer.end(), inner.begin());
}

// An empty list means no restriction. Only the roots are resolved here; the path is expected to be
// canonical already.
bool DrivePolicy::is_path_allowed(const fs::path &path) const {
    if (allowed_roots.empty()) return true;
    for (const fs::path &root : allowed_roots)
        if (path_within(path, canonical_or_written(root))) return true;
    return false;
}

void set_system_policy_file(fs::path path) {
    std::lock_guard lock(system_file().mutex);
    system_file().path = std::move(path);
}

// Returns a copy made under the lock, so the caller can use it after a later change.
fs::path system_policy_file() {
    std::lock_guard lock(system_file().mutex);
    return system_file().path;
}

std::optional<fs::path> user_policy_file() {
    auto dir = common::paths::config_dir();
    if (!dir) return std::nullopt;
    return *dir / "policy.toml";
}

std::variant<DrivePolicy, PolicyFileError> load_policy_from_file(const fs::path &path) {
    security::policy_file::PolicyText file = security::policy_file::read_policy_file(path);
    // Flagged apart from other read failures, because load_effective_policy treats an absent file
    // as "no policy" and anything else as an error.
    if (file.missing) return read_error(path, "No such file or directory", true);
    if (!file.error.empty()) return read_error(path, file.error);
    const std::string &text = file.text;
    if (!common::utf8::is_valid(text)) return read_error(path, "the file is not valid UTF-8");
    toml::table document;
    try {
        document = toml::parse(text);
    } catch (const toml::parse_error &error) {
        return parse_error(std::string(error.description()));
    }
    std::variant<DrivePolicy, TypeError> read = DrivePolicy{};
    // Settings come from the drive_redirection section if present, otherwise from the top level of
    // the document. Unknown keys are rejected only in the section's table form; at the top level,
    // other keys are ignored.
    if (const toml::node *section = document.get("drive_redirection")) {
        if (const toml::table *table = section->as_table()) {
            if (auto unknown = unknown_key(*table))
                read = *unknown;
            else
                read = read_table(*table);
        } else if (const toml::array *array = section->as_array())
            read = read_array(*array);
        else
            read = TypeError{"'drive_redirection' must be a table"};
    } else {
        read = read_table(document);
    }
    if (auto *error = std::get_if<TypeError>(&read)) return parse_error(error->text);
    return std::get<DrivePolicy>(read);
}

DrivePolicy load_effective_policy() {
    std::optional<DrivePolicy> system;
    std::optional<DrivePolicy> user;
    std::optional<std::string> load_error;
    std::optional<std::string> disabled_by;
    // Keeps the first file that disables sharing but the last load error. A file that fails leaves
    // its optional empty, so the merge below sees only policies that were fully read.
    auto load = [&](const fs::path &path, std::optional<DrivePolicy> &out) {
        auto result = load_policy_from_file(path);
        if (auto *policy = std::get_if<DrivePolicy>(&result)) {
            if (!policy->enabled && !disabled_by) disabled_by = path.string();
            out = std::move(*policy);
        } else if (auto &error = std::get<PolicyFileError>(result); !error.missing)
            load_error = path.string() + ": " + error.reason;
    };
    // The system file goes first, so it is the one named in disabled_by when both files disable
    // sharing.
    load(system_policy_file(), system);
    if (auto path = user_policy_file()) load(*path, user);

    DrivePolicy effective;
    if (system && user) {
        // Either file can disable sharing, force read-only or turn auditing on; neither can undo
        // the other's choice.
        effective.enabled = system->enabled && user->enabled;
        effective.force_read_only = system->force_read_only || user->force_read_only;
        effective.audit_logging = system->audit_logging || user->audit_logging;
        if (system->allowed_roots.empty()) {
            effective.allowed_roots = user->allowed_roots;
        } else if (user->allowed_roots.empty()) {
            effective.allowed_roots = system->allowed_roots;
        } else {
            // Keeps the user roots that lie inside a system root. With system /srv and user /srv/a
            // and /opt, only /srv/a remains.
            for (const fs::path &root : user->allowed_roots)
                if (system->is_path_allowed(canonical_or_written(root)))
                    effective.allowed_roots.push_back(root);
            // An empty list would mean "everything allowed", so when no user root survives the
            // system's roots apply.
            if (effective.allowed_roots.empty()) effective.allowed_roots = system->allowed_roots;
        }
    } else if (system) {
        effective = *system;
    } else if (user) {
        effective = *user;
    }
    // Set after the merge, since the assignments above replace the whole struct. With neither file
    // loaded, the defaults stay in force and only load_error tells a failure from absence.
    effective.load_error = load_error;
    effective.disabled_by = effective.enabled ? std::nullopt : disabled_by;
    return effective;
}

}  // namespace rdp::drive
