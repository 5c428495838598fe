/*
 * Decides whether a local folder may be shared with a remote session. The effective policy is
 * loaded first, because it can end the check at once and also decides whether audit events are
 * written. Label and path then go through tests that each return on the first failure, and the
 * tests after canonicalization work on the resolved path, which is also what an accepted ShareSpec
 * carries. Label trimming and label normalization share one UTF-8 decoder, so both treat Unicode
 * spaces alike.
 */
#include "rdp/drive/mod.h"

#include "common/paths.h"
#include "common/utf8.h"
#include "rdp/drive/audit.h"
#include "rdp/drive/policy.h"
#include "rdp/drive/private_data.h"
#include "rdp/text.h"

#include <sys/stat.h>

#include <array>

namespace rdp::drive {
namespace {

namespace fs = std::filesystem;

constexpr const char *VALIDATED = "SHARE_VALIDATED";
constexpr const char *REFUSED_POLICY = "SHARE_REFUSED_POLICY";
constexpr const char *REFUSED_SECURITY = "SHARE_REFUSED_SECURITY";
constexpr std::array<const char *, 6> SYSTEM_TREES = {"/etc", "/proc", "/sys", "/dev", "/boot", "/root"};

// Takes a decoded code point, not a byte, so multi-byte spaces such as U+00A0 or U+3000 are
// recognised too.
bool is_unicode_space(uint32_t code) {
    return (code >= 0x09 && code <= 0x0D) || code == 0x20 || code == 0x85 || code == 0xA0 || code == 0x1680 ||
           (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 || code == 0x202F ||
           code == 0x205F || code == 0x3000;
}

// The code point starting at `at` of valid UTF-8 and its length.
std::pair<uint32_t, size_t> code_point_at(std::string_view text, size_t at) {
    // The lead byte's high bits give the length, and the mask keeps its payload bits. For C3 A9
    // the length is 2 and the mask 0xFF >> 3 = 0x1F, so code starts as 3 and becomes 3 << 6 | 0x29
    // = 0xE9.
    uint8_t lead = uint8_t(text[at]);
    size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
    // Keeps a sequence cut off at the end of the text from being read past its last byte.
    length = std::min(length, text.size() - at);
    uint32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) code = code << 6 | (uint8_t(text[at + k]) & 0x3F);
    return {code, length};
}

// Strips Unicode spaces from both ends and keeps those inside. The decoder expects valid UTF-8,
// which is why the raw bytes pass through lossy first.
std::string trim_unicode(std::string_view raw) {
    std::string text = common::utf8::lossy(raw);
    size_t start = 0;
    while (start < text.size()) {
        auto [code, length] = code_point_at(text, start);
        if (!is_unicode_space(code)) break;
        start += length;
    }
    // UTF-8 is awkward to walk backwards, so this scans forward and remembers where the last
    // non-space ended. Text made up only of spaces leaves end equal to start and gives an empty
    // string.
    size_t end = start;
    for (size_t at = start; at < text.size();) {
        auto [code, length] = code_point_at(text, at);
        at += length;
        if (!is_unicode_space(code)) end = at;
    }
    return text.substr(start, end - start);
}

bool label_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Folds "no path" and "cannot be resolved" into nullopt, so callers compare only against a folder
// that really resolves.
std::optional<fs::path> canonical_of(const std::optional<fs::path> &path) {
    if (!path) return std::nullopt;
    std::error_code error;
    fs::path result = fs::canonical(*path, error);
    if (error) return std::nullopt;
    return result;
}

// Whether the folder `share` is the data directory `data`, lies in it or holds it by what it is
// rather than by its name: a bind mount or a second name of either is caught here.
bool same_tree_as(const fs::path &share, const fs::path &data) {
    struct stat shared {};
    // stat follows links and yields device and inode, which together identify a folder whatever
    // path leads to it.
    if (::stat(share.c_str(), &shared) != 0) return false;
    if (PrivateData(data).holds(shared)) return true;
    // Climbs from the data directory to the root, looking for the shared folder among its
    // ancestors. The parent of "/" is "/" itself, which is what ends the loop.
    for (fs::path folder = data;; folder = folder.parent_path()) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0 && info.st_dev == shared.st_dev &&
            info.st_ino == shared.st_ino)
            return true;
        if (folder == folder.parent_path()) return false;
    }
}

ShareError refused(std::string reason) { return ShareError{ShareError::Kind::Refused, std::move(reason)}; }
ShareError refused_by_policy(std::string reason) {
    return ShareError{ShareError::Kind::Policy, std::move(reason)};
}

}  // namespace

// Puts a prefix for the kind before the value, except for Policy, whose reason is already a full
// sentence.
std::string ShareError::text() const {
    switch (kind) {
        case Kind::PathNotFound:
            return "Path does not exist: " + value;
        case Kind::NotADirectory:
            return "Path is not a directory: " + value;
        case Kind::IsSymlink:
            return "Path is a symlink: " + value;
        case Kind::Refused:
            return "Refused sensitive path: " + value;
        case Kind::Policy:
            return value;
        case Kind::InvalidLabel:
            return "Invalid drive label: " + value;
        case Kind::Io:
            return "I/O error: " + value;
    }
    return value;
}

// Never fails: ASCII spaces become '_', other characters outside the label set are dropped, and
// output stops at 31 bytes. "My Docs (2024)" gives "My_Docs_2024", while a name with no usable
// character falls back to DEFAULT_LABEL.
std::string normalize_label_or_default(std::string_view raw) {
    std::string out;
    for (char c : trim_unicode(raw)) {
        if (out.size() == MAX_LABEL_BYTES) break;
        if (label_char(c))
            out += c;
        else if (c == ' ')
            out += '_';
    }
    return out.empty() ? std::string(DEFAULT_LABEL) : out;
}

std::variant<ShareSpec, ShareError> validate_share(const fs::path &path, std::string_view label,
                                                   bool read_only) {
    // Loaded anew on each call, so one validation works with a single policy from start to end.
    DrivePolicy policy = load_effective_policy();
    std::string shown_path = common::utf8::lossy(path.string());
    auto audit = [&](const char *event, std::string_view audit_label, std::string_view audit_path,
                     bool audit_read_only, std::string_view details) {
        if (policy.audit_logging) log_event(event, audit_label, audit_path, audit_read_only, details);
    };

    // Must come before the enabled test: a file that failed to load contributes no settings, so
    // enabled alone would not show that its rules are unknown. The label audited here is still the
    // raw one, as trimming happens later.
    if (policy.load_error) {
        audit(REFUSED_POLICY, label, shown_path, read_only,
              "Refused: enterprise policy file could not be read");
        return refused_by_policy("Folder redirection is blocked: policy file unreadable (" +
                                 *policy.load_error + ")");
    }
    if (!policy.enabled) {
        audit(REFUSED_POLICY, label, shown_path, read_only,
              "Refused: folder redirection is disabled by enterprise policy");
        return refused_by_policy("Folder redirection is disabled by enterprise policy (" +
                                 policy.disabled_by.value_or(SYSTEM_POLICY_FILE) + ")");
    }

    // The limit counts bytes after trimming, so outer spaces don't use it up. Unlike
    // normalize_label_or_default, a bad label is rejected here instead of repaired.
    std::string trimmed = trim_unicode(label);
    if (trimmed.empty() || trimmed.size() > MAX_LABEL_BYTES)
        return ShareError{
            ShareError::Kind::InvalidLabel,
            "Label length must be between 1 and 31 characters, got " + std::to_string(trimmed.size())};
    // Steps by whole code points so that the error quotes the complete offending character, not a
    // fragment of its UTF-8 bytes.
    for (size_t at = 0; at < trimmed.size();) {
        auto [code, length] = code_point_at(trimmed, at);
        if (length != 1 || !label_char(trimmed[at]))
            return ShareError{ShareError::Kind::InvalidLabel,
                              "Label contains forbidden character '" + trimmed.substr(at, length) +
                                  "' (only ASCII alphanumeric, '_' and '-' allowed)"};
        at += length;
    }

    if (shown_path == "*" || shown_path == "%")
        return refused("FreeRDP magic mount tokens '*' and '%' are forbidden");

    std::error_code error;
    // Looks at the entry itself without following it. This has to precede canonical, which would
    // replace a link with its target and leave nothing to detect.
    fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::exists(status)) {
        // A missing entry can be reported as a status without an error or as an error code; both
        // count as PathNotFound, and other failures such as denied access become Io.
        if (!error || error == std::errc::no_such_file_or_directory)
            return ShareError{ShareError::Kind::PathNotFound, shown_path};
        return ShareError{ShareError::Kind::Io, error.message()};
    }
    if (fs::is_symlink(status)) return ShareError{ShareError::Kind::IsSymlink, shown_path};
    if (!fs::is_directory(status)) return ShareError{ShareError::Kind::NotADirectory, shown_path};

    // Resolves links in parent folders and any "..", so the containment tests below compare real
    // locations.
    fs::path resolved = fs::canonical(path, error);
    if (error) return ShareError{ShareError::Kind::Io, "Failed to canonicalize path: " + error.message()};
    std::string canonical_text = common::utf8::lossy(resolved.string());

    if (!policy.is_path_allowed(resolved)) {
        audit(REFUSED_POLICY, trimmed, canonical_text, read_only,
              "Refused: path is outside configured allowed_roots in enterprise policy");
        return refused_by_policy("Path '" + canonical_text +
                                 "' is outside the allowed root paths configured in enterprise policy");
    }
    if (resolved == "/") {
        audit(REFUSED_SECURITY, trimmed, canonical_text, read_only, "Refused: root filesystem '/'");
        return refused("Sharing the root filesystem '/' is strictly prohibited");
    }
    // Containment in both directions means the two paths are equal, so a subfolder such as
    // ~/Documents/Share passes this test.
    if (auto home = canonical_of(common::paths::home_dir());
        home && path_within(resolved, *home) && path_within(*home, resolved)) {
        audit(REFUSED_SECURITY, trimmed, canonical_text, read_only, "Refused: entire home directory");
        return refused(
            "Sharing the entire home directory is prohibited. Select a specific subfolder (e.g. "
            "~/Documents/Share)");
    }
    // Refused in either direction, since sharing a parent would expose the data directory as well.
    // With data in /home/u/.local/share/app, both /home/u/.local and a folder inside app are
    // refused; same_tree_as adds the match by device and inode.
    if (auto data = canonical_of(common::paths::data_dir());
        data &&
        (path_within(resolved, *data) || path_within(*data, resolved) || same_tree_as(resolved, *data))) {
        audit(REFUSED_SECURITY, trimmed, canonical_text, read_only, "Refused: application data directory");
        return refused("Cannot share app data directory containing encryption keys and connection databases");
    }
    // Each tree is canonicalized like the share, so a tree that is itself a link still matches.
    // One that doesn't exist on this system is skipped.
    for (const char *tree : SYSTEM_TREES) {
        auto root = canonical_of(fs::path(tree));
        if (root && path_within(resolved, *root)) {
            audit(REFUSED_SECURITY, trimmed, canonical_text, read_only,
                  "Refused: sensitive Linux system tree");
            return refused(std::string("Sharing system directory '") + tree + "' is prohibited");
        }
    }

    // Policy can only tighten the request: it turns read-write into read-only, never the reverse.
    // The audit text mentions forcing only when the caller had asked for write access.
    bool effective_read_only = read_only || policy.force_read_only;
    audit(VALIDATED, trimmed, canonical_text, effective_read_only,
          !read_only && policy.force_read_only
              ? "Validated successfully (forced read-only by enterprise policy)"
              : "Validated successfully");
    return ShareSpec{trimmed, resolved, effective_read_only};
}

}  // namespace rdp::drive
