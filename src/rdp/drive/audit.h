#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// The append-only shared-folder audit log "drive_audit.log" in the per-user data directory,
// with one rotated predecessor "drive_audit.log.1".
namespace rdp::drive {

inline constexpr uint64_t AUDIT_ROTATE_BYTES = 5'242'880;
inline constexpr const char *AUDIT_FILE_NAME = "drive_audit.log";

// One record line: [unix:T] [EVENT] label="…" path="…" read_only=B details="…" and a line feed.
// Backslash, double quote and control characters inside the quotes are escaped.
std::string format_audit_record(uint64_t unix_seconds, std::string_view event, std::string_view label,
                                std::string_view path, bool read_only, std::string_view details);

// Appends one record (rotating first when the log has reached 5 MiB). Best effort: failures
// lose the record silently.
void log_event(std::string_view event, std::string_view label, std::string_view path, bool read_only,
               std::string_view details);

// A change that the remote side asked of a read-only shared folder.
inline constexpr const char *WRITE_REFUSED = "SHARE_WRITE_REFUSED";
// A path of a shared folder that leads out of it, or into the program's data directory.
inline constexpr const char *ACCESS_REFUSED = "SHARE_ACCESS_REFUSED";

// Records a request of the remote side that a shared folder refused (details "Refused: " and
// `what`), unless the administrator's policy turns auditing off.
void log_refused_request(std::string_view event, std::string_view label, std::string_view path,
                         bool read_only, std::string_view what);

}  // namespace rdp::drive
