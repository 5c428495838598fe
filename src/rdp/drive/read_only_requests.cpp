/*
 * Sorts the requests to a read-only drive into those that may pass, answered with nothing, and
 * those that would change something, answered with a short description. The major function decides
 * most of them; a create is judged by its disposition, options and access rights, and a change of
 * information is described by its class. The input stream is read through its current pointer
 * without advancing it, so whoever handles a passed request still finds it at the start.
 */
#include "rdp/drive/read_only_requests.h"

#include <winpr/nt.h>
#include <winpr/stream.h>
#include <winpr/string.h>

#include <cstdlib>
#include <vector>

namespace rdp::drive {
namespace {

// Access rights that let an opened file or folder be changed, renamed or deleted.
constexpr UINT32 CHANGING_ACCESS = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                   FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                   GENERIC_ALL;
// A create request: DesiredAccess, AllocationSize (8 bytes), FileAttributes, SharedAccess,
// CreateDisposition, CreateOptions and PathLength, then the path in UTF-16.
constexpr size_t CREATE_FIXED_BYTES = 32;
constexpr size_t DISPOSITION_AT = 20;
constexpr size_t OPTIONS_AT = 24;
constexpr size_t PATH_LENGTH_AT = 28;
// Enough of a path to tell which file a refused request named.
constexpr size_t SHOWN_PATH_UNITS = 512;

// Assembled byte by byte, so the field needs no alignment; the caller makes sure that four bytes
// are there.
UINT32 read_le32(const BYTE *at) {
    return UINT32(at[0]) | UINT32(at[1]) << 8 | UINT32(at[2]) << 16 | UINT32(at[3]) << 24;
}

void write_le32(BYTE *at, UINT32 value) {
    for (int i = 0; i < 4; ++i) at[i] = BYTE(value >> (8 * i));
}

// Converts up to the first zero unit or the unit limit, and ignores an odd last byte. The text
// serves only to describe a refusal, so a name that cannot be converted gets a placeholder.
std::string utf16_path(const BYTE *bytes, size_t byte_count) {
    std::vector<WCHAR> units;
    for (size_t at = 0; at + 1 < byte_count && units.size() < SHOWN_PATH_UNITS; at += 2) {
        const WCHAR unit = WCHAR(bytes[at] | bytes[at + 1] << 8);
        if (unit == 0) break;
        units.push_back(unit);
    }
    // An empty path names the root of the drive.
    if (units.empty()) return "\\";
    size_t length = 0;
    char *text = ConvertWCharNToUtf8Alloc(units.data(), units.size(), &length);
    std::string path = text ? std::string(text, length) : "(unreadable name)";
    free(text);
    return path;
}

const char *disposition_change(UINT32 disposition, bool folder) {
    switch (disposition) {
        case FILE_SUPERSEDE:
            return "replace";
        case FILE_CREATE:
        // Open-if counts as creating, because it makes the file when there is none.
        case FILE_OPEN_IF:
            return folder ? "create folder" : "create";
        case FILE_OVERWRITE:
        case FILE_OVERWRITE_IF:
            return "overwrite";
        default:
            return "create";
    }
}

// The checks go from the disposition to the options to the access rights, and the first that finds
// a change names it. A request too short for its fixed fields is refused before any of them is
// read.
std::optional<std::string> create_change(IRP &irp) {
    wStream *input = irp.input;
    if (!input || Stream_GetRemainingLength(input) < CREATE_FIXED_BYTES) return "malformed create";
    auto *request = static_cast<BYTE *>(Stream_Pointer(input));
    const UINT32 access = read_le32(request);
    const UINT32 disposition = read_le32(request + DISPOSITION_AT);
    const UINT32 options = read_le32(request + OPTIONS_AT);
    // The length the request claims is cut to the bytes present: a claim of 100 with 42 bytes
    // remaining leaves 10, or five units. The subtraction cannot wrap, as at least 32 bytes were
    // checked for above.
    const size_t path_bytes = std::min<size_t>(read_le32(request + PATH_LENGTH_AT),
                                               Stream_GetRemainingLength(input) - CREATE_FIXED_BYTES);
    auto naming = [&](const char *change) {
        return std::string(change) + " " + utf16_path(request + CREATE_FIXED_BYTES, path_bytes);
    };
    if (disposition != FILE_OPEN)
        return naming(disposition_change(disposition, options & FILE_DIRECTORY_FILE));
    // Even a plain open of an existing file removes it at close with this option.
    if (options & FILE_DELETE_ON_CLOSE) return naming("delete");
    // Tested before the general mask, which also contains DELETE, so that the description is the
    // more exact one.
    if (access & DELETE) return naming("open for deleting");
    if (access & CHANGING_ACCESS) return naming("open for writing");
    // Rewritten in the request itself, so that the handler after this asks for reading only:
    // 0x02000080 becomes 0x80000080. Other rights in the mask are kept, since the changing ones
    // were refused above.
    if (access & MAXIMUM_ALLOWED) write_le32(request, (access & ~UINT32(MAXIMUM_ALLOWED)) | GENERIC_READ);
    return std::nullopt;
}

// The first four bytes hold the information class. It affects only the wording: a short request or
// an unknown class is described as a change too.
std::string information_change(IRP &irp) {
    if (!irp.input || Stream_GetRemainingLength(irp.input) < 4) return "change file information";
    switch (read_le32(static_cast<const BYTE *>(Stream_Pointer(irp.input)))) {
        case FileBasicInformation:
            return "change attributes or times";
        case FileEndOfFileInformation:
            return "change size";
        case FileAllocationInformation:
            return "change allocation size";
        case FileDispositionInformation:
            return "delete";
        case FileRenameInformation:
            return "rename";
        case FileLinkInformation:
            return "link";
        default:
            return "change file information";
    }
}

}  // namespace

std::optional<std::string> change_requested(IRP &irp) {
    switch (irp.MajorFunction) {
        case IRP_MJ_CREATE:
            return create_change(irp);
        case IRP_MJ_WRITE:
            return "write";
        case IRP_MJ_SET_INFORMATION:
            return information_change(irp);
        case IRP_MJ_SET_VOLUME_INFORMATION:
            return "change volume information";
        case IRP_MJ_CLOSE:
        case IRP_MJ_READ:
        case IRP_MJ_QUERY_INFORMATION:
        case IRP_MJ_QUERY_VOLUME_INFORMATION:
        case IRP_MJ_DIRECTORY_CONTROL:
        case IRP_MJ_DEVICE_CONTROL:
        case IRP_MJ_LOCK_CONTROL:
            return std::nullopt;
        // A major function not listed above is refused by its number, for instance "request 16",
        // so a new kind of request must be added to the list to pass.
        default:
            return "request " + std::to_string(irp.MajorFunction);
    }
}

}  // namespace rdp::drive
