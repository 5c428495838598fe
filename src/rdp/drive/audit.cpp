/*
 * Builds one-line records of shared-folder events and appends them to a log in the per-user data
 * directory. log_event does the whole job under one process-wide lock: it prepares the directory,
 * moves a full log aside, formats the record and appends it. Refusals enter through
 * log_refused_request, which asks the policy first. File errors are not reported to the caller.
 */
#include "rdp/drive/audit.h"

#include "common/paths.h"
#include "common/private_files.h"
#include "common/utf8.h"
#include "rdp/drive/policy.h"
#include "rdp/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace rdp::drive {
namespace {

namespace fs = std::filesystem;

// Appends to the log, creating it readable by its user only.
void append_record(const fs::path &file, std::string_view record) {
    // O_NOFOLLOW makes the open fail if the log's name is a symbolic link, and O_APPEND puts each
    // write at the current end of the file.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    while (!record.empty()) {
        const ssize_t written = ::write(fd, record.data(), record.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        record.remove_prefix(size_t(written));
    }
    ::close(fd);
}

std::mutex &audit_lock() {
    static std::mutex AUDIT_LOCK;
    return AUDIT_LOCK;
}

std::string quoted(std::string_view value) {
    std::string out = "\"";
    for (char c : common::utf8::lossy(value)) {
        // Compared unsigned: where char is signed, UTF-8 bytes from 0x80 up would be negative,
        // pass as below 0x20 and be escaped. Byte 0x1B comes out as \x1b.
        unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

}  // namespace

std::string format_audit_record(uint64_t unix_seconds, std::string_view event, std::string_view label,
                                std::string_view path, bool read_only, std::string_view details) {
    return "[unix:" + std::to_string(unix_seconds) + "] [" + std::string(event) + "] label=" + quoted(label) +
           " path=" + quoted(path) + " read_only=" + (read_only ? "true" : "false") +
           " details=" + quoted(details) + "\n";
}

void log_event(std::string_view event, std::string_view label, std::string_view path, bool read_only,
               std::string_view details) {
    auto dir = common::paths::data_dir();
    if (!dir) return;
    std::lock_guard lock(audit_lock());
    std::error_code ignored;
    (void)common::create_private_directory(*dir);
    fs::path file = *dir / AUDIT_FILE_NAME;
    auto size = fs::file_size(file, ignored);
    // The size is tested before the append, so a log of 5,242,879 bytes still takes one more
    // record whole. A log that does not exist yet sets the error code and skips the rename; an
    // older ".1" is replaced.
    if (!ignored && size >= AUDIT_ROTATE_BYTES) fs::rename(file, fs::path(file.string() + ".1"), ignored);
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    // A clock set before 1970 gives a negative count, written as 0.
    std::string record =
        format_audit_record(seconds > 0 ? uint64_t(seconds) : 0, event, label, path, read_only, details);
    append_record(file, record);
    (void)common::make_private(file);
}

void log_refused_request(std::string_view event, std::string_view label, std::string_view path,
                         bool read_only, std::string_view what) {
    if (load_effective_policy().audit_logging)
        log_event(event, label, path, read_only, "Refused: " + std::string(what));
}

}  // namespace rdp::drive
