/*
 * Folds the `ssh` sections of several policy files into one decision about a host. load_from()
 * calls load_file() for each path in turn and merges what it returns; check() then answers from
 * the merged state without reading a file again. An absent file adds nothing, so with no files at
 * all any host passes. A file that fails does not end the loop, but its error makes check() refuse
 * every host.
 */
#include "ssh/policy.h"

#include "security/policy_file.h"

namespace ssh::policy {
namespace {

namespace files = security::policy_file;

constexpr files::Field FIELDS[] = {
    {"enabled", files::FieldType::Boolean},
    {"allowed_hosts", files::FieldType::StringArray},
    {"forbid_agent_forwarding", files::FieldType::Boolean},
};

}  // namespace

Loaded load_file(const std::filesystem::path &path) {
    files::Loaded file = files::load_section(path, "ssh", FIELDS);
    switch (file.kind) {
        case files::Loaded::Kind::Absent:
            return {};
        case files::Loaded::Kind::Failed:
            return {Loaded::Kind::Failed, {}, file.error};
        case files::Loaded::Kind::Present:
            break;
    }
    SshPolicy policy;
    // The fallbacks here repeat the initial values in SshPolicy; change both together.
    policy.enabled = file.values.boolean_or("enabled", true);
    policy.allowed_hosts = file.values.list_or_empty("allowed_hosts");
    policy.forbid_agent_forwarding = file.values.boolean_or("forbid_agent_forwarding", false);
    return {Loaded::Kind::Present, std::move(policy), {}};
}

std::string Denied::text() const {
    switch (kind) {
        case Kind::Disabled:
            return "SSH is disabled by policy";
        case Kind::HostNotAllowed:
            return "this host is not permitted by policy";
        case Kind::Unreadable:
            return "SSH is blocked: policy file unreadable (" + load_error + ")";
    }
    return {};
}

EffectivePolicy EffectivePolicy::load_default() { return load_from(files::default_paths()); }

EffectivePolicy EffectivePolicy::load_from(const std::vector<std::filesystem::path> &paths) {
    EffectivePolicy effective;
    for (const auto &path : paths) {
        Loaded file = load_file(path);
        if (file.kind == Loaded::Kind::Failed) {
            // A readable file that follows does not clear this.
            effective.load_error = file.error;
        } else if (file.kind == Loaded::Kind::Present) {
            effective.enabled = effective.enabled && file.policy.enabled;
            effective.forbid_agent_forwarding =
                effective.forbid_agent_forwarding || file.policy.forbid_agent_forwarding;
            // An empty list is left out, so a missing key restricts nothing.
            if (!file.policy.allowed_hosts.empty()) effective.host_lists.push_back(file.policy.allowed_hosts);
        }
    }
    return effective;
}

common::Result<void, Denied> EffectivePolicy::check(const std::string &host) const {
    if (load_error) return Denied{Denied::Kind::Unreadable, *load_error};
    if (!enabled) return Denied{Denied::Kind::Disabled, {}};
    // The lists are not joined: with {a, b} in one file and {b, c} in the next, a and c are
    // refused and b passes.
    for (const auto &list : host_lists)
        if (!files::host_in_list(list, host)) return Denied{Denied::Kind::HostNotAllowed, {}};
    return {};
}

}  // namespace ssh::policy
