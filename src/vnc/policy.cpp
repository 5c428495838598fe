/*
 * Reads the VNC section of each policy file, folds the sections into one set of limits, and
 * decides from it whether a connection may go ahead. A file that fails to load contributes no
 * limits but leaves its error behind, and check() then refuses every connection. An absent file
 * changes nothing.
 */
#include "vnc/policy.h"

#include "security/policy_file.h"

namespace vnc::policy {
namespace {

namespace files = security::policy_file;

// load_file() looks these keys up again by the same strings, so a key has to be changed in both
// places.
constexpr files::Field FIELDS[] = {
    {"enabled", files::FieldType::Boolean},
    {"allowed_hosts", files::FieldType::StringArray},
    {"forbid_unencrypted", files::FieldType::Boolean},
    {"force_view_only", files::FieldType::Boolean},
    {"forbid_clipboard", files::FieldType::Boolean},
};

}  // namespace

Loaded load_file(const std::filesystem::path &path) {
    files::Loaded file = files::load_section(path, "vnc", FIELDS);
    switch (file.kind) {
        case files::Loaded::Kind::Absent:
            return {};
        case files::Loaded::Kind::Failed:
            return {Loaded::Kind::Failed, {}, file.error};
        case files::Loaded::Kind::Present:
            break;
    }
    VncPolicy policy;
    policy.enabled = file.values.boolean_or("enabled", true);
    policy.allowed_hosts = file.values.list_or_empty("allowed_hosts");
    policy.forbid_unencrypted = file.values.boolean_or("forbid_unencrypted", false);
    policy.force_view_only = file.values.boolean_or("force_view_only", false);
    policy.forbid_clipboard = file.values.boolean_or("forbid_clipboard", false);
    return {Loaded::Kind::Present, std::move(policy), {}};
}

std::string Denied::text() const {
    switch (kind) {
        case Kind::Disabled:
            return "VNC is disabled by policy";
        case Kind::HostNotAllowed:
            return "this host is not permitted by VNC policy";
        case Kind::UnencryptedForbidden:
            return "unencrypted VNC is forbidden by policy (use TLS / VeNCrypt)";
        case Kind::Unreadable:
            return "VNC is blocked: policy file unreadable (" + load_error + ")";
    }
    return {};
}

EffectiveVncPolicy EffectiveVncPolicy::load_default() { return load_from(files::default_paths()); }

EffectiveVncPolicy EffectiveVncPolicy::load_from(const std::vector<std::filesystem::path> &paths) {
    EffectiveVncPolicy effective;
    for (const auto &path : paths) {
        Loaded file = load_file(path);
        if (file.kind == Loaded::Kind::Failed) {
            effective.load_error = file.error;
        } else if (file.kind == Loaded::Kind::Present) {
            const VncPolicy &section = file.policy;
            // Permission is combined with AND and prohibitions with OR, so file order does not
            // matter: enabled false in one file and true in the next gives true && false && true =
            // false.
            effective.enabled = effective.enabled && section.enabled;
            effective.forbid_unencrypted = effective.forbid_unencrypted || section.forbid_unencrypted;
            effective.force_view_only = effective.force_view_only || section.force_view_only;
            effective.forbid_clipboard = effective.forbid_clipboard || section.forbid_clipboard;
            // Lists stay separate because a host must match each of them; merging them would let
            // one file widen another's. An empty list adds no restriction, just like a missing
            // key.
            if (!section.allowed_hosts.empty()) effective.host_lists.push_back(section.allowed_hosts);
        }
    }
    return effective;
}

common::Result<void, Denied> EffectiveVncPolicy::check(const std::string &host, bool encrypted) const {
    // Tested first, since after a failed load the folded values lack that file's limits. The
    // view-only and clipboard limits are not tested here; callers read those fields themselves.
    if (load_error) return Denied{Denied::Kind::Unreadable, *load_error};
    if (!enabled) return Denied{Denied::Kind::Disabled, {}};
    if (!encrypted && forbid_unencrypted) return Denied{Denied::Kind::UnencryptedForbidden, {}};
    for (const auto &list : host_lists)
        if (!files::host_in_list(list, host)) return Denied{Denied::Kind::HostNotAllowed, {}};
    return {};
}

}  // namespace vnc::policy
