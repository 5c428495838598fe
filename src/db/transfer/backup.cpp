#include "db/transfer/backup.h"

#include "common/ssh_names.h"
#include "db/transfer/clean.h"

#include <unordered_map>
#include <unordered_set>

namespace db::transfer {

ProtocolClass protocol_class(std::string_view protocol) {
    if (protocol == "SSH") return ProtocolClass::Ssh;
    if (protocol == "VNC") return ProtocolClass::Vnc;
    return ProtocolClass::Rdp;
}

bool ssh_names_refused(const BackupItem &item) {
    namespace names = common::ssh_names;
    if (item.is_folder || protocol_class(item.protocol) != ProtocolClass::Ssh) return false;
    const std::string host = clean(item.ip, 512);
    const std::string user = clean(item.username, 512);
    const std::string jump = item.ssh ? clean(item.ssh->jump_host, 512) : std::string();
    return (!host.empty() && !names::host_ok(host)) || (!user.empty() && !names::user_ok(user)) ||
           (!jump.empty() && !names::jump_ok(jump));
}

TransferResult<Backup> Backup::parse(std::string_view bytes) {
    if (bytes.size() > MAX_BACKUP_BYTES) return TransferError::invalid_backup("file too large");
    auto backup = from_json(bytes);
    if (!backup) return backup;
    if (backup->format != BACKUP_FORMAT) return TransferError::not_a_backup();
    if (backup->format_version > BACKUP_FORMAT_VERSION)
        return TransferError::newer_version(backup->format_version);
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

    std::unordered_map<uint32_t, const BackupItem *> by_ref;
    by_ref.reserve(items.size());
    for (const BackupItem &item : items) by_ref.emplace(item.ref, &item);

    for (const BackupItem &item : items) {
        if (!item.parent_ref) continue;
        auto parent = by_ref.find(*item.parent_ref);
        if (parent == by_ref.end()) return TransferError::invalid_backup("dangling parent");
        if (!parent->second->is_folder) return TransferError::invalid_backup("parent is not a folder");
    }

    for (const BackupItem &item : items) {
        if (!item.parent_ref) continue;
        const BackupItem *ancestor = by_ref.at(*item.parent_ref);
        for (int level = 2; ancestor->parent_ref; ++level) {
            if (level == MAX_BACKUP_DEPTH) return TransferError::invalid_backup("tree too deep or cyclic");
            ancestor = by_ref.at(*ancestor->parent_ref);
        }
    }
    return {};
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
