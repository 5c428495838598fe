/*
 * Converts between the byte layout of the drive channel and the types of the file system. Requests
 * are taken apart with a cursor that never passes the end of its bytes, and replies are appended
 * field by field to a growing buffer. Paths are brought to '/' separators before they are split,
 * and get '\' back only for display. Times, attributes and errors are translated by fixed rules
 * that keep no state.
 */
#include "rdp/drive/wire.h"

#include "rdp/text.h"

#include <winpr/file.h>
#include <winpr/nt.h>

#include <cerrno>
#include <cstring>

namespace rdp::drive {
namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr uint64_t EPOCH_DIFFERENCE = 11'644'473'600;
constexpr uint64_t TICKS_PER_SECOND = 10'000'000;

// Both separators become '/' here, so the path functions need to split on only one. Reading stops
// at the first zero unit, and an odd last byte is ignored.
std::u16string units_of(std::span<const uint8_t> utf16) {
    std::u16string units;
    for (size_t at = 0; at + 1 < utf16.size(); at += 2) {
        const char16_t unit = char16_t(utf16[at] | utf16[at + 1] << 8);
        if (unit == 0) break;
        units.push_back(unit == u'\\' ? u'/' : unit);
    }
    return units;
}

}  // namespace

uint8_t Reader::u8() {
    auto field = bytes(1);
    return field.size() == 1 ? field[0] : 0;
}

uint32_t Reader::u32() {
    auto field = bytes(4);
    if (field.size() != 4) return 0;
    return uint32_t(field[0]) | uint32_t(field[1]) << 8 | uint32_t(field[2]) << 16 | uint32_t(field[3]) << 24;
}

// The low half is read in a statement of its own, because the operands of | may be evaluated in
// either order and each read moves the cursor.
uint64_t Reader::u64() {
    const uint64_t low = u32();
    return low | uint64_t(u32()) << 32;
}

void Reader::skip(size_t count) { bytes(count); }

// The one place where the cursor moves. A short read consumes what is left and the mark is never
// cleared, so a caller can read several fields and ask once at the end.
std::span<const uint8_t> Reader::bytes(size_t count) {
    const size_t available = bytes_.size() - at_;
    if (count > available) {
        short_ = true;
        count = available;
    }
    auto field = bytes_.subspan(at_, count);
    at_ += count;
    return field;
}

Writer &Writer::u8(uint8_t value) {
    data_.push_back(value);
    return *this;
}

// Shifting puts the low byte first whatever the host's byte order: 0x0102 is written as 02 01 00
// 00.
Writer &Writer::u32(uint32_t value) {
    for (int i = 0; i < 4; ++i) data_.push_back(uint8_t(value >> (8 * i)));
    return *this;
}

Writer &Writer::u64(uint64_t value) {
    for (int i = 0; i < 8; ++i) data_.push_back(uint8_t(value >> (8 * i)));
    return *this;
}

Writer &Writer::zeros(size_t count) {
    data_.insert(data_.end(), count, 0);
    return *this;
}

Writer &Writer::bytes(std::span<const uint8_t> data) {
    data_.insert(data_.end(), data.begin(), data.end());
    return *this;
}

// Empty components are dropped, so "\docs\\a.txt" gives "docs/a.txt" and "\" gives "". A ".." is
// refused rather than resolved, so "\docs\..\a.txt" gives nothing.
std::optional<std::string> folder_path(std::span<const uint8_t> utf16) {
    auto text = text::utf16_to_utf8(units_of(utf16));
    if (!text) return std::nullopt;
    std::string path;
    size_t start = 0;
    // The bound includes the size itself: an empty text, or one ending in a separator, gives one
    // last empty component and then the loop ends.
    while (start <= text->size()) {
        size_t end = text->find('/', start);
        if (end == std::string::npos) end = text->size();
        const std::string_view component = std::string_view(*text).substr(start, end - start);
        if (component == "." || component == "..") return std::nullopt;
        if (!component.empty()) {
            if (!path.empty()) path += '/';
            path += component;
        }
        start = end + 1;
    }
    return path;
}

// "\docs\*.txt" gives "*.txt", while "\docs\" gives "*" and so lists everything. Text that cannot
// be converted is treated as empty and gives "*" as well.
std::string last_component(std::span<const uint8_t> utf16) {
    const std::string text = text::utf16_to_utf8(units_of(utf16)).value_or("");
    const size_t slash = text.rfind('/');
    std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
    return last.empty() ? "*" : last;
}

std::string shown_path(std::string_view path) {
    std::string shown = "\\" + std::string(path);
    for (char &c : shown)
        if (c == '/') c = '\\';
    return shown;
}

// Low byte first, with no terminating zero unit added; a caller that needs one has to append it.
std::vector<uint8_t> utf16_bytes(std::string_view text) {
    std::vector<uint8_t> bytes;
    for (char16_t unit : text::utf8_to_utf16(text)) {
        bytes.push_back(uint8_t(unit & 0xFF));
        bytes.push_back(uint8_t(unit >> 8));
    }
    return bytes;
}

uint64_t file_time(const timespec &time) {
    // Times before 1601 are raised to it, since a negative sum would turn into a huge unsigned
    // value. One second and 500 ns after the start of 1970 gives 11,644,473,601 x 10,000,000 + 5 =
    // 116,444,736,010,000,005.
    const int64_t seconds = std::max<int64_t>(time.tv_sec, -int64_t(EPOCH_DIFFERENCE));
    return (uint64_t(seconds + int64_t(EPOCH_DIFFERENCE))) * TICKS_PER_SECOND + uint64_t(time.tv_nsec / 100);
}

timespec unix_time(uint64_t file_time) {
    if (file_time == 0 || file_time == ~uint64_t(0)) return {0, UTIME_OMIT};
    // The quotient is made signed before the subtraction, so a time before 1970 gets negative
    // seconds, with nanoseconds still counted forward from them.
    return {time_t(int64_t(file_time / TICKS_PER_SECOND) - int64_t(EPOCH_DIFFERENCE)),
            long(file_time % TICKS_PER_SECOND) * 100};
}

uint32_t file_attributes(const struct stat &info, std::string_view name) {
    uint32_t attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    // Only the owner's write bit counts, and a folder is never marked read-only.
    if (!S_ISDIR(info.st_mode) && !(info.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    if (!name.empty() && name.front() == '.') attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes;
}

// Several different refusals, such as a read-only file system, a busy file or a symbolic link
// loop, all become "access denied", so the server cannot tell them apart. An errno without a case
// becomes the general failure.
uint32_t status_of(int error) {
    switch (error) {
        case 0:
            return STATUS_SUCCESS;
        case ENOENT:
            return uint32_t(STATUS_NO_SUCH_FILE);
        case EEXIST:
            return uint32_t(STATUS_OBJECT_NAME_COLLISION);
        case EISDIR:
            return uint32_t(STATUS_FILE_IS_A_DIRECTORY);
        case ENOTDIR:
            return uint32_t(STATUS_NOT_A_DIRECTORY);
        case ENOTEMPTY:
            return uint32_t(STATUS_DIRECTORY_NOT_EMPTY);
        case ENOSPC:
        case EDQUOT:
            return uint32_t(STATUS_DISK_FULL);
        case ENAMETOOLONG:
            return uint32_t(STATUS_OBJECT_NAME_INVALID);
        case EINVAL:
            return uint32_t(STATUS_INVALID_PARAMETER);
        case EACCES:
        case EPERM:
        case EROFS:
        case EXDEV:
        case ELOOP:
        case EBADF:
        case EBUSY:
        case ETXTBSY:
            return uint32_t(STATUS_ACCESS_DENIED);
        default:
            return uint32_t(STATUS_UNSUCCESSFUL);
    }
}

// Scans without recursion: at a mismatch the latest '*' takes one more character and matching
// resumes behind it. With "*.txt" and "a.b.txt", the first '.' matches but 'b' is not 't', so the
// star grows to "a.b" and the rest fits. Going back to the latest star is enough, because an
// earlier one could gain nothing by taking more.
bool matches(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace rdp::drive
