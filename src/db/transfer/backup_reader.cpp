// Strict reading of the backup document: every record an object, known keys at most once,
// exact JSON types, integers without fraction or exponent and inside their range.
#include "db/transfer/backup.h"
#include "db/transfer/record_fields.h"
#include "db/transfer/strict_json.h"

namespace db::transfer {
namespace {

// These key lists are used twice: nested under BACKUP_SHAPE they guide the strict JSON reader, and
// their `keys` are handed to the RecordFields of the matching record.
const JsonShape SSH_SHAPE = JsonShape::of({"identity_file", "jump_host", "keepalive_secs", "forward_agent"});
const JsonShape VNC_SHAPE = JsonShape::of({"security_mode", "view_only", "shared_session", "color_depth"});
const JsonShape SHARE_SHAPE = JsonShape::of({"local_path", "drive_label", "read_only"});
// A new item field needs its key here, a read in `read_item` and a line in the writer's
// `item_json`. The nested shapes are passed by address, which is why they are declared above and
// live as long as the program.
const JsonShape ITEM_SHAPE =
    JsonShape::of({"ref",
                   "parent_ref",
                   "is_folder",
                   "name",
                   "position",
                   "expanded",
                   "protocol",
                   "ip",
                   "port",
                   "username",
                   "resolution",
                   "resolution_scale",
                   "enable_clipboard",
                   "enable_audio",
                   "enable_microphone",
                   "security_protocol",
                   "quality",
                   "ssh",
                   "vnc",
                   "share"},
                  {{"ssh", &SSH_SHAPE}, {"vnc", &VNC_SHAPE}, {"share", &SHARE_SHAPE}});
const JsonShape BACKUP_SHAPE = JsonShape::of(
    {"format", "format_version", "app_version", "exported_at", "items"}, {{"items", &ITEM_SHAPE}});

// The field reads run one after another without a check in between, and `ok` gives a single
// verdict at the end. A record with a bad field is therefore dropped whole, never returned half
// filled. The other record readers follow the same pattern.
std::optional<BackupSsh> read_ssh(const JsonValue &value) {
    RecordFields f(value, SSH_SHAPE.keys);
    BackupSsh ssh;
    f.text("identity_file", ssh.identity_file, Need::Optional);
    f.text("jump_host", ssh.jump_host, Need::Optional);
    f.u32("keepalive_secs", ssh.keepalive_secs, Need::Optional);
    f.boolean("forward_agent", ssh.forward_agent, Need::Optional);
    if (!f.ok()) return std::nullopt;
    return ssh;
}

std::optional<BackupVnc> read_vnc(const JsonValue &value) {
    RecordFields f(value, VNC_SHAPE.keys);
    // Starts from the struct's own defaults, among them `shared_session` as true.
    BackupVnc vnc;
    f.text("security_mode", vnc.security_mode, Need::Optional);
    f.boolean("view_only", vnc.view_only, Need::Optional);
    f.boolean("shared_session", vnc.shared_session, Need::Optional);
    f.text("color_depth", vnc.color_depth, Need::Optional);
    if (!f.ok()) return std::nullopt;
    return vnc;
}

std::optional<BackupShare> read_share(const JsonValue &value) {
    RecordFields f(value, SHARE_SHAPE.keys);
    BackupShare share;
    // Unlike the SSH and VNC records, whose fields are all optional, a share must give both its
    // path and its label.
    f.text("local_path", share.local_path, Need::Required);
    f.text("drive_label", share.drive_label, Need::Required);
    f.boolean("read_only", share.read_only, Need::Optional);
    if (!f.ok()) return std::nullopt;
    return share;
}

// Only `ref`, `is_folder` and `name` are required, so a folder can leave out the connection
// fields. Whether refs are unique and parents exist is not looked at here, since that takes the
// whole list; `validate_structure` does it later.
std::optional<BackupItem> read_item(const JsonValue &value) {
    RecordFields f(value, ITEM_SHAPE.keys);
    BackupItem item;
    f.u32("ref", item.ref, Need::Required);
    // Top-level items are written with a null parent, so null has to be accepted here as well as a
    // number.
    f.nullable_u32("parent_ref", item.parent_ref);
    f.boolean("is_folder", item.is_folder, Need::Required);
    f.text("name", item.name, Need::Required);
    f.i32("position", item.position, Need::Optional);
    f.boolean("expanded", item.expanded, Need::Optional);
    f.text("protocol", item.protocol, Need::Optional);
    f.text("ip", item.ip, Need::Optional);
    f.text("port", item.port, Need::Optional);
    f.text("username", item.username, Need::Optional);
    f.text("resolution", item.resolution, Need::Optional);
    f.text("resolution_scale", item.resolution_scale, Need::Optional);
    f.boolean("enable_clipboard", item.enable_clipboard, Need::Optional);
    f.boolean("enable_audio", item.enable_audio, Need::Optional);
    f.boolean("enable_microphone", item.enable_microphone, Need::Optional);
    f.text("security_protocol", item.security_protocol, Need::Optional);
    f.text("quality", item.quality, Need::Optional);
    // The nested readers are passed as functions, and an item may come without these records: the
    // writer puts null for a missing SSH or share record and leaves out the key of a missing VNC
    // one.
    f.nullable_record("ssh", item.ssh, read_ssh);
    f.nullable_record("vnc", item.vnc, read_vnc);
    f.nullable_record("share", item.share, read_share);
    if (!f.ok()) return std::nullopt;
    return item;
}

std::optional<Backup> read_backup(const JsonValue &value) {
    RecordFields f(value, BACKUP_SHAPE.keys);
    Backup backup;
    f.text("format", backup.format, Need::Required);
    f.u32("format_version", backup.format_version, Need::Required);
    f.text("app_version", backup.app_version, Need::Optional);
    f.text("exported_at", backup.exported_at, Need::Optional);
    const JsonValue *items = f.list("items");
    // This check has to stay ahead of the first use of `items`, which is dereferenced without a
    // test of its own.
    if (!f.ok()) return std::nullopt;
    backup.items.reserve(items->elements.size());
    for (const JsonValue &element : items->elements) {
        auto item = read_item(element);
        // One unreadable item fails the whole document, so a backup is never returned with entries
        // silently missing.
        if (!item) return std::nullopt;
        backup.items.push_back(std::move(*item));
    }
    return backup;
}

}  // namespace

// Works in two stages: the bytes become a JSON tree held to the shapes above, then the tree
// becomes typed records. Both stages fail with the same error, so a caller cannot tell broken JSON
// from a field of the wrong type.
TransferResult<Backup> Backup::from_json(std::string_view bytes) {
    auto tree = read_strict_json(bytes, BACKUP_SHAPE);
    if (!tree) return TransferError::not_a_backup();
    auto backup = read_backup(*tree);
    if (!backup) return TransferError::not_a_backup();
    return std::move(*backup);
}

}  // namespace db::transfer
