#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The rows of the connection store as the rest of the program reads and writes them.
namespace db {

// One row of `servers` as the connection tree sees it.
struct NodeRecord {
    int32_t id = 0;
    std::string name;
    bool is_folder = false;
    bool is_expanded = false;
    int32_t parent_id = -1;
    int32_t position = 0;
    std::string security_protocol = "Auto";
    std::string protocol = "RDP";

    bool operator==(const NodeRecord &) const = default;
};

// The fields a connection can be searched by besides its name.
struct SearchFields {
    int32_t id = 0;
    std::string ip;
    std::string username;

    bool operator==(const SearchFields &) const = default;
};

// RDP settings of one connection; the defaults stand in for a missing row or unreadable values.
struct RdpDetails {
    std::string ip;
    std::string port = "3389";
    std::string username;
    std::string resolution = "Adaptive";
    std::string resolution_scale = "100%";
    bool enable_clipboard = true;
    bool enable_audio = true;
    bool enable_microphone = false;
    std::string security_protocol = "Auto";
    std::string quality = "Medium";

    bool operator==(const RdpDetails &) const = default;
};

inline constexpr uint16_t DEFAULT_SSH_PORT = 22;
inline constexpr uint16_t DEFAULT_VNC_PORT = 5900;
inline constexpr uint32_t MAX_SSH_KEEPALIVE_SECS = 3600;

struct SshDetails {
    std::string ip;
    uint16_t port = DEFAULT_SSH_PORT;
    std::string username;
    std::string identity_file;     // empty: none
    std::string jump_host;         // empty: none
    uint32_t keepalive_secs = 30;  // 0 .. 3600, 0 = off
    bool forward_agent = false;

    bool operator==(const SshDetails &) const = default;
};

struct VncDetails {
    std::string ip;
    uint16_t port = DEFAULT_VNC_PORT;
    std::string username;
    bool enable_clipboard = true;
    std::string security_mode = "TLS";  // "TLS" or "Standard"
    bool view_only = false;
    bool shared_session = true;
    std::string color_depth = "TrueColor";  // "TrueColor", "HighColor" or "LowColor"

    bool operator==(const VncDetails &) const = default;
};

// The shared folder of one RDP connection.
struct ServerShare {
    int32_t server_id = 0;
    std::string local_path;
    std::string drive_label = "Shared";
    bool read_only = true;
    bool enabled = false;

    bool operator==(const ServerShare &) const = default;
};

// A connection's local password copy as a form reads it. `password` is plain text: the reader
// overwrites it when done (security::wipe).
struct LocalPassword {
    std::string password;  // "" when there is no usable copy
    std::string revision;  // of the stored text (security::local_copy_revision)
};

// Why the store's local copies cannot be read: their key was made anew (its file was gone or
// damaged), another valid key was put in its place (a home folder restored from elsewhere, a key
// copied from another computer), or the key's file is there but cannot be read (a home folder that
// came back with another owner).
struct LocalKeyNotice {
    enum class Cause {
        Missing,     // there was no key file: a new key was made
        Damaged,     // the file was not a key: moved aside, and a new key was made
        Another,     // the file holds a key, but not the one of the store's copies
        Unreadable,  // the file cannot be read: there is no key, and the file is left as it is
    };
    Cause cause = Cause::Missing;
    std::vector<std::string> unreadable;   // the names of the entries whose copies can no longer be read
    std::filesystem::path key_file;        // the key's file
    std::filesystem::path moved_aside_to;  // Damaged: where the damaged key went
    std::string reason;                    // Unreadable: the system's text for why ("Permission denied")
};

// The user's answer to the crash-report question.
enum class CrashConsent { NotAsked = 0, Granted = 1, Denied = 2 };

}  // namespace db
