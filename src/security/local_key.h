#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>

#include "common/result.h"

// The 32-byte key of the local encrypted password copies: "credentials.key", mode 0600, in the
// per-user data directory.
namespace security {

inline constexpr const char *KEY_FILE_NAME = "credentials.key";
inline constexpr size_t LOCAL_KEY_SIZE = 32;

// Key material that is overwritten with zeros when it goes away.
class LocalKey {
public:
    LocalKey() = default;
    ~LocalKey();
    LocalKey(const LocalKey &other) = default;
    LocalKey &operator=(const LocalKey &other) = default;

    unsigned char *data() { return bytes_.data(); }
    const unsigned char *data() const { return bytes_.data(); }
    static constexpr size_t size() { return LOCAL_KEY_SIZE; }

private:
    std::array<unsigned char, LOCAL_KEY_SIZE> bytes_{};
};

// The key and how it was come by.
struct LoadedKey {
    enum class Origin {
        Read,      // the key file was there
        Created,   // there was no key file: this key is new
        Replaced,  // the key file was damaged (another length): moved aside, and this key is new
    };
    LocalKey key;
    Origin origin = Origin::Read;
    std::filesystem::path file;            // the key file
    std::filesystem::path moved_aside_to;  // Replaced: where the damaged file went
};

// Why there is no key. The key file is never written over.
struct NoKey {
    std::filesystem::path file;  // the key file; empty when the directory could not be resolved
    // The system's text for why the key file, which is there, could not be read (its open, its
    // metadata or its read failed: "Permission denied", "Is a directory"); empty for the other
    // causes (no directory, group or other permission bits, a new key that could not be made).
    std::string unreadable;
};
using KeyResult = common::Result<LoadedKey, NoKey>;

// Loads the key, creating it when the file is missing. A file of another length is moved aside
// ("credentials.key.corrupt-<unix seconds>") and replaced by a fresh key written to a 0600
// temporary file and renamed into place. No key when the directory cannot be resolved or
// created, the file cannot be read, or it has any group or other permission bit (logged).
KeyResult load_or_create_key();

// The same in a given directory.
KeyResult load_or_create_key_in(const std::filesystem::path &directory);

}  // namespace security
