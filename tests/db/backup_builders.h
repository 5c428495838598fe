#pragma once

#include "db/transfer/backup.h"

#include <optional>
#include <string>
#include <vector>

// Backup documents built item by item, for the tests of the store's, the controller's and the
// dialog's backups.
namespace backup_test {

inline db::transfer::BackupItem folder(uint32_t ref, std::optional<uint32_t> parent = std::nullopt) {
    db::transfer::BackupItem item;
    item.ref = ref;
    item.parent_ref = parent;
    item.is_folder = true;
    item.name = "folder " + std::to_string(ref);
    return item;
}

inline db::transfer::BackupItem connection(uint32_t ref, std::optional<uint32_t> parent = std::nullopt,
                                           std::string protocol = "RDP") {
    db::transfer::BackupItem item;
    item.ref = ref;
    item.parent_ref = parent;
    item.name = "connection " + std::to_string(ref);
    item.protocol = std::move(protocol);
    return item;
}

inline db::transfer::Backup document(std::vector<db::transfer::BackupItem> items) {
    db::transfer::Backup backup;
    backup.format = "quintaris-backup";
    backup.format_version = 1;
    backup.app_version = "0.4.1";
    backup.exported_at = "2025-03-07";
    backup.items = std::move(items);
    return backup;
}

// A chain of `depth` nested folders with refs 1..depth, the deepest last.
inline db::transfer::Backup folder_chain(uint32_t depth) {
    std::vector<db::transfer::BackupItem> items;
    for (uint32_t ref = 1; ref <= depth; ++ref)
        items.push_back(folder(ref, ref == 1 ? std::nullopt : std::optional<uint32_t>(ref - 1)));
    return document(std::move(items));
}

}  // namespace backup_test
