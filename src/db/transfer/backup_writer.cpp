// Writing the backup document with its fixed key order.
#include "db/transfer/backup.h"

#include <nlohmann/json.hpp>

namespace db::transfer {
namespace {

using OrderedJson = nlohmann::ordered_json;

// Tests whether a ref is present, not its value, so ref 0 is written as 0 and only an absent one
// as null.
OrderedJson optional_ref(const std::optional<uint32_t> &ref) {
    return ref ? OrderedJson(*ref) : OrderedJson(nullptr);
}

// An ordered_json object keeps its keys in the order they are inserted, so the sequence of
// assignments here and in the functions below is the key order in the file. Moving a line changes
// the output.
OrderedJson ssh_json(const BackupSsh &ssh) {
    OrderedJson j = OrderedJson::object();
    j["identity_file"] = ssh.identity_file;
    j["jump_host"] = ssh.jump_host;
    j["keepalive_secs"] = ssh.keepalive_secs;
    j["forward_agent"] = ssh.forward_agent;
    return j;
}

OrderedJson vnc_json(const BackupVnc &vnc) {
    OrderedJson j = OrderedJson::object();
    j["security_mode"] = vnc.security_mode;
    j["view_only"] = vnc.view_only;
    j["shared_session"] = vnc.shared_session;
    j["color_depth"] = vnc.color_depth;
    return j;
}

OrderedJson share_json(const BackupShare &share) {
    OrderedJson j = OrderedJson::object();
    j["local_path"] = share.local_path;
    j["drive_label"] = share.drive_label;
    j["read_only"] = share.read_only;
    return j;
}

// The key names must match those in the reader's ITEM_SHAPE and `read_item`, or a written backup
// would not read back the same.
OrderedJson item_json(const BackupItem &item) {
    OrderedJson j = OrderedJson::object();
    j["ref"] = item.ref;
    j["parent_ref"] = optional_ref(item.parent_ref);
    j["is_folder"] = item.is_folder;
    j["name"] = item.name;
    j["position"] = item.position;
    j["expanded"] = item.expanded;
    j["protocol"] = item.protocol;
    j["ip"] = item.ip;
    j["port"] = item.port;
    j["username"] = item.username;
    j["resolution"] = item.resolution;
    j["resolution_scale"] = item.resolution_scale;
    j["enable_clipboard"] = item.enable_clipboard;
    j["enable_audio"] = item.enable_audio;
    j["enable_microphone"] = item.enable_microphone;
    j["security_protocol"] = item.security_protocol;
    j["quality"] = item.quality;
    j["ssh"] = item.ssh ? ssh_json(*item.ssh) : OrderedJson(nullptr);
    // An absent VNC record leaves its key out; the other records write null.
    if (item.vnc) j["vnc"] = vnc_json(*item.vnc);
    j["share"] = item.share ? share_json(*item.share) : OrderedJson(nullptr);
    return j;
}

OrderedJson backup_json(const Backup &backup) {
    OrderedJson j = OrderedJson::object();
    j["format"] = backup.format;
    j["format_version"] = backup.format_version;
    j["app_version"] = backup.app_version;
    j["exported_at"] = backup.exported_at;
    // Made an array from the start, so a backup without items writes an empty list instead of
    // null, and the reader asks for a list.
    OrderedJson items = OrderedJson::array();
    for (const BackupItem &item : backup.items) items.push_back(item_json(item));
    j["items"] = std::move(items);
    return j;
}

}  // namespace

// Texts that are not valid UTF-8 (a damaged store) are written with U+FFFD in place of the bad
// bytes, so writing never fails.
std::string Backup::to_json_pretty() const {
    return backup_json(*this).dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string Backup::to_json() const {
    // An indent of -1 selects the single-line form.
    return backup_json(*this).dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

Backup::TextSizes Backup::text_sizes() const {
    // The tree is built once and dumped twice. The dump arguments must stay equal to those of the
    // two writers above, or the sizes would no longer be the byte counts of their texts.
    const OrderedJson json = backup_json(*this);
    return {json.dump(2, ' ', false, OrderedJson::error_handler_t::replace).size(),
            json.dump(-1, ' ', false, OrderedJson::error_handler_t::replace).size()};
}

}  // namespace db::transfer
