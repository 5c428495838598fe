#pragma once

#include "db/transfer/transfer_error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The backup document: the portable form of the connection tree, never holding a password.
namespace db::transfer {

inline constexpr std::string_view BACKUP_FORMAT = "quintaris-backup";
inline constexpr uint32_t BACKUP_FORMAT_VERSION = 1;
inline constexpr std::string_view BACKUP_APP_VERSION = "0.4.1";
// What one backup file holds: the bounds that the reader keeps and that the import controller
// reads files up to. Each export checks the file it writes against them; the import and the
// changes of the tree that add entries or move them keep the store within them.
inline constexpr size_t MAX_BACKUP_BYTES = 5 * 1024 * 1024;
inline constexpr size_t MAX_BACKUP_ITEMS = 5000;
inline constexpr size_t MAX_BACKUP_DEPTH = 16;

// How far a tree reaches: its entries, and the depth of its deepest entry (1 at the top level, 0
// when there is none).
struct TreeShape {
    size_t entries = 0;
    size_t depth = 0;
};

// The two kinds of backup file: the plain JSON document and the encrypted envelope around it.
enum class BackupFileKind { Plain, Encrypted };

struct BackupSsh {
    std::string identity_file;
    std::string jump_host;
    uint32_t keepalive_secs = 0;
    bool forward_agent = false;
    bool operator==(const BackupSsh &) const = default;
};

struct BackupVnc {
    std::string security_mode;
    bool view_only = false;
    bool shared_session = true;
    std::string color_depth;
    bool operator==(const BackupVnc &) const = default;
};

struct BackupShare {
    std::string local_path;
    std::string drive_label;
    bool read_only = true;
    bool operator==(const BackupShare &) const = default;
};

// One folder or connection. `ref` numbers the item within its document; `parent_ref` names the
// folder that holds it (none at the top level).
struct BackupItem {
    uint32_t ref = 0;
    std::optional<uint32_t> parent_ref;
    bool is_folder = false;
    std::string name;
    int32_t position = 0;
    bool expanded = false;
    std::string protocol;
    std::string ip;
    std::string port;
    std::string username;
    std::string resolution;
    std::string resolution_scale;
    bool enable_clipboard = true;
    bool enable_audio = true;
    bool enable_microphone = false;
    std::string security_protocol;
    std::string quality;
    std::optional<BackupSsh> ssh;
    std::optional<BackupVnc> vnc;
    std::optional<BackupShare> share;
    bool operator==(const BackupItem &) const = default;
};

// The protocol class of a connection: exactly "SSH" or "VNC", everything else is RDP.
enum class ProtocolClass { Rdp, Ssh, Vnc };
ProtocolClass protocol_class(std::string_view protocol);

// An SSH connection whose host, user name or jump host, as an import stores them, breaks the
// rules of the names ssh is given (common/ssh_names.h). The import leaves it out.
bool ssh_names_refused(const BackupItem &item);

struct BackupSummary {
    size_t folder_count = 0;
    size_t rdp_count = 0;
    size_t ssh_count = 0;
    size_t vnc_count = 0;
    // SSH connections an import leaves out (ssh_names_refused), not counted in `ssh_count`.
    size_t refused_ssh_count = 0;
    // Filled by an import: shared folders the share check refused, and the new folder's id.
    size_t skipped_share_count = 0;
    int32_t folder_id = -1;
    bool operator==(const BackupSummary &) const = default;
};

struct Backup {
    std::string format;
    uint32_t format_version = 0;
    std::string app_version;
    std::string exported_at;
    std::vector<BackupItem> items;

    bool operator==(const Backup &) const = default;

    // The plain backup file: two-space indentation, keys in record order, no final line break.
    std::string to_json_pretty() const;
    // The same members with no whitespace outside texts.
    std::string to_json() const;
    // The sizes of both texts, the document written once.
    struct TextSizes {
        size_t pretty = 0;
        size_t compact = 0;
    };
    TextSizes text_sizes() const;

    // Reads one document strictly; checks neither tag, version nor structure. Fails with NotABackup.
    static TransferResult<Backup> from_json(std::string_view bytes);
    // The bytes of a plain backup file: size cap, read, tag, version, structure.
    static TransferResult<Backup> parse(std::string_view bytes);

    // Count, unique refs, parents and depth; fails with InvalidBackup and its reason.
    TransferResult<void> validate_structure() const;
    // The entries and the nesting of a document without dangling or cyclic parents: one that
    // passed validate_structure, or the store's tree as the export reads it.
    TreeShape shape() const;
    BackupSummary summary() const;
};

}  // namespace db::transfer
