#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The shapes a shared folder's requests and replies take on the device-redirection channel:
// little-endian fields, UTF-16 paths with '\' separators, Windows file times and attributes.
namespace rdp::drive {

// Reads the fields of a request; a read past the end yields zeros and marks the reader short.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint8_t u8();
    uint32_t u32();
    uint64_t u64();
    void skip(size_t count);
    // The next `count` bytes, or fewer when the request ends first (then marked short).
    std::span<const uint8_t> bytes(size_t count);
    bool short_read() const { return short_; }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
    bool short_ = false;
};

class Writer {
public:
    Writer &u8(uint8_t value);
    Writer &u32(uint32_t value);
    Writer &u64(uint64_t value);
    Writer &zeros(size_t count);
    Writer &bytes(std::span<const uint8_t> data);
    const std::vector<uint8_t> &data() const { return data_; }
    size_t size() const { return data_.size(); }

private:
    std::vector<uint8_t> data_;
};

// A path as the server names it (UTF-16LE, '\' or '/' between components, up to the first
// zero unit) as a path relative to the shared folder: components joined by '/', "" for the
// folder itself. Nothing when it is no valid text or holds a "." or ".." component.
std::optional<std::string> folder_path(std::span<const uint8_t> utf16);
// The last component of a server path ("*" when there is none): the pattern of a listing.
std::string last_component(std::span<const uint8_t> utf16);
// A folder path as the server would write it: "\docs\a.txt", "\" for the folder.
std::string shown_path(std::string_view path);
std::vector<uint8_t> utf16_bytes(std::string_view text);

// Windows file times (100 ns since 1601) from and to the file system's.
uint64_t file_time(const timespec &time);
// UTIME_OMIT for 0 and for all bits set (both mean "leave as it is").
timespec unix_time(uint64_t file_time);

// FILE_ATTRIBUTE_* of an entry of the folder.
uint32_t file_attributes(const struct stat &info, std::string_view name);

// The NTSTATUS that tells the server of an errno.
uint32_t status_of(int error);

// Windows wildcards: '*' any run of characters, '?' any one character; case matters.
bool matches(std::string_view pattern, std::string_view name);

}  // namespace rdp::drive
