/*
 * Checks a backup document and measures it. A file's bytes pass through the size cap, the JSON
 * reader, the format tag, the version and finally the structure check, and the first step that
 * fails decides the error. Depth is found by following parent refs through a map from ref to item,
 * so the walks rely on every parent being present. The summary sorts the entries by protocol and
 * sets apart the SSH ones whose names are refused.
 */
#include "db/transfer/backup.h"

#include "common/ssh_names.h"
#include "db/transfer/clean.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace db::transfer {
namespace {

using RefMap = std::unordered_map<uint32_t, const BackupItem *>;

// The map points into `items`, so it is valid only while that vector is unchanged. For a repeated
// ref, emplace keeps the first item.
RefMap map_refs(const std::vector<BackupItem> &items) {
    RefMap by_ref;
    by_ref.reserve(items.size());
    for (const BackupItem &item : items) by_ref.emplace(item.ref, &item);
    return by_ref;
}

// The item's depth, 1 at the top level, found by going up through its parents, which must all be
// in the map. The walk stops one level past the deepest a backup holds, so a cycle ends there too.
size_t nesting_level(const BackupItem &item, const RefMap &by_ref) {
    if (!item.parent_ref) return 1;
    const BackupItem *ancestor = by_ref.at(*item.parent_ref);
    size_t level = 2;
    for (; ancestor->parent_ref; ++level) {
        // With a limit of 16, an item at depth 16 leaves the loop with level 16, while one at
        // depth 17 still has a parent to climb to at level 16 and gives 17.
        if (level == MAX_BACKUP_DEPTH) return MAX_BACKUP_DEPTH + 1;
        ancestor = by_ref.at(*ancestor->parent_ref);
    }
    return level;
}

}  // namespace

ProtocolClass protocol_class(std::string_view protocol) {
    if (protocol == "SSH") return ProtocolClass::Ssh;
    if (protocol == "VNC") return ProtocolClass::Vnc;
    // The comparison is case-sensitive, so "ssh" and an empty protocol end up here too.
    return ProtocolClass::Rdp;
}

bool ssh_names_refused(const BackupItem &item) {
    namespace names = common::ssh_names;
    if (item.is_folder || protocol_class(item.protocol) != ProtocolClass::Ssh) return false;
    const std::string host = clean(item.ip, 512);
    const std::string user = clean(item.username, 512);
    const std::string jump = item.ssh ? clean(item.ssh->jump_host, 512) : std::string();
    // An empty name is not tested, so a connection that lacks a host, user or jump host is not
    // refused for that.
    return (!host.empty() && !names::host_ok(host)) || (!user.empty() && !names::user_ok(user)) ||
           (!jump.empty() && !names::jump_ok(jump));
}

TransferResult<Backup> Backup::parse(std::string_view bytes) {
    if (bytes.size() > MAX_BACKUP_BYTES) return TransferError::invalid_backup("file too large");
    auto backup = from_json(bytes);
    if (!backup) return backup;
    // The tag comes before the version, so a foreign document is reported as no backup rather than
    // as a newer one.
    if (backup->format != BACKUP_FORMAT) return TransferError::not_a_backup();
    if (backup->format_version > BACKUP_FORMAT_VERSION)
        return TransferError::newer_version(backup->format_version);
    // Newer versions have returned above, so only a lower number, such as 0, gets this far.
    if (backup->format_version != BACKUP_FORMAT_VERSION)
        return TransferError::invalid_backup("unsupported format version");
    if (auto checked = backup->validate_structure(); !checked) return std::move(checked).error();
    return backup;
}

TransferResult<void> Backup::validate_structure() const {
    if (items.size() > MAX_BACKUP_ITEMS) return TransferError::invalid_backup("too many items");

    std::unordered_set<uint32_t> seen;
    seen.reserve(items.size());
    for (const BackupItem &item : items)
        if (!seen.insert(item.ref).second) return TransferError::invalid_backup("duplicate ref");

    // Unique refs make this map unambiguous, and the parent checks below must precede the depth
    // check, whose `at` throws on a missing parent.
    const RefMap by_ref = map_refs(items);
    for (const BackupItem &item : items) {
        if (!item.parent_ref) continue;
        auto parent = by_ref.find(*item.parent_ref);
        if (parent == by_ref.end()) return TransferError::invalid_backup("dangling parent");
        if (!parent->second->is_folder) return TransferError::invalid_backup("parent is not a folder");
    }

    // Two folders that name each other as parent pass the checks above and are caught here.
    for (const BackupItem &item : items)
        if (nesting_level(item, by_ref) > MAX_BACKUP_DEPTH)
            return TransferError::invalid_backup("tree too deep or cyclic");
    return {};
}

TreeShape Backup::shape() const {
    const RefMap by_ref = map_refs(items);
    // Each item's depth, found once: an item's walk up ends at the first ancestor already known.
    std::unordered_map<uint32_t, size_t> depth_of;
    depth_of.reserve(items.size());
    TreeShape shape{items.size(), 0};
    std::vector<const BackupItem *> chain;
    for (const BackupItem &item : items) {
        chain.clear();
        size_t above = 0;
        // If C lies in B and B in top-level A, starting at C collects C, B, A, and the reverse
        // pass below records A=1, B=2, C=3. When B's turn comes it is already known, the chain
        // stays empty and `above` is 2. The bound on the chain's length ends the walk even on a
        // cycle.
        for (const BackupItem *at = &item; at && chain.size() <= items.size();) {
            if (auto known = depth_of.find(at->ref); known != depth_of.end()) {
                above = known->second;
                break;
            }
            chain.push_back(at);
            at = at->parent_ref ? by_ref.at(*at->parent_ref) : nullptr;
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) depth_of.emplace((*it)->ref, ++above);
        shape.depth = std::max(shape.depth, above);
    }
    return shape;
}

BackupSummary Backup::summary() const {
    BackupSummary summary;
    for (const BackupItem &item : items) {
        if (item.is_folder) {
            ++summary.folder_count;
            continue;
        }
        switch (protocol_class(item.protocol)) {
            case ProtocolClass::Ssh:
                // The conditional yields one of the two counters itself, so the increment lands in
                // the summary.
                ++(ssh_names_refused(item) ? summary.refused_ssh_count : summary.ssh_count);
                break;
            case ProtocolClass::Vnc:
                ++summary.vnc_count;
                break;
            case ProtocolClass::Rdp:
                ++summary.rdp_count;
                break;
        }
    }
    return summary;
}

}  // namespace db::transfer
