/*
 * Loads the key for the local password copies from its file, or makes one when there is none. An
 * existing file is opened once and then checked through that descriptor: its permissions, its type
 * and its exact length. A file of the wrong length is moved aside and replaced, while one that
 * cannot be read or has loose permissions stays untouched and gives a NoKey. New keys appear under
 * the final name only once completely written, so another process starting at the same time cannot
 * read half a key.
 */
#include "security/local_key.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "common/log.h"
#include "common/move_aside.h"
#include "common/paths.h"
#include "common/private_files.h"

namespace security {
namespace {

namespace fs = std::filesystem;

// Owns one descriptor. Copying is ruled out because two owners would close the same number twice,
// the second time perhaps someone else's file.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    // Leaves -1 behind, so the destructor does not close the descriptor again.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::string shown_path(const fs::path &path) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    return (ec ? path : canonical).string();
}

std::string octal_mode(mode_t mode) {
    char text[8];
    // Keeps the permission bits only: 0100644 prints as "644".
    std::snprintf(text, sizeof text, "%o", unsigned(mode & 0777));
    return text;
}

// A write may take fewer bytes than asked, so the rest is sent in further rounds. Zero counts as
// failure, or the loop might never end.
bool write_all(int fd, const unsigned char *data, size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

// Reads at most `limit` bytes; a longer file reports limit + 1 bytes (enough to know it is wrong).
// Nothing when the read fails (errno says why).
std::optional<std::vector<unsigned char>> read_up_to(int fd, size_t limit) {
    std::vector<unsigned char> bytes(limit + 1);
    size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Saved before the cleanup, which might change errno; the caller turns it into the
            // reason shown.
            const int error = errno;
            OPENSSL_cleanse(bytes.data(), bytes.size());
            errno = error;
            return std::nullopt;
        }
        // End of file: the short count is how the caller recognises a key that is too short.
        if (got == 0) break;
        filled += size_t(got);
    }
    bytes.resize(filled);
    return bytes;
}

// The key file, there but not readable, with the system's text for the error.
NoKey unreadable(const fs::path &path, int error) { return {path, std::strerror(error)}; }

// A fresh key written to a 0600 temporary file, then linked into place without replacing
// anything: when a key file appeared meanwhile, there is no key.
KeyResult create_key(const fs::path &directory, const fs::path &path, LoadedKey::Origin origin,
                     const fs::path &moved_aside_to = {}) {
    LoadedKey made{{}, origin, path, moved_aside_to};
    LocalKey &key = made.key;
    if (RAND_priv_bytes(key.data(), int(key.size())) != 1) return NoKey{path, {}};
    // The temporary file sits in the key's own directory because a hard link cannot cross file
    // systems.
    std::string temp = (directory / (std::string(KEY_FILE_NAME) + ".tmp-XXXXXX")).string();
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) return NoKey{path, {}};
    // The key counts as written only when fsync and close succeed too, since either can report a
    // late write error. The descriptor is released first, so a failed close is not repeated by the
    // destructor.
    bool written = ::fchmod(fd.get(), 0600) == 0 && write_all(fd.get(), key.data(), key.size()) &&
                   ::fsync(fd.get()) == 0 && ::close(fd.release()) == 0;
    // link fails when the name is taken, where a rename would replace the other key and make the
    // copies sealed with it unreadable.
    bool placed = written && ::link(temp.c_str(), path.c_str()) == 0;
    ::unlink(temp.c_str());
    if (!placed) return NoKey{path, {}};
    return made;
}

}  // namespace

// OPENSSL_cleanse is used because a plain memset of dying memory may be optimised away.
LocalKey::~LocalKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

KeyResult load_or_create_key() {
    auto directory = common::paths::data_dir();
    if (!directory) return NoKey{};
    return load_or_create_key_in(*directory);
}

KeyResult load_or_create_key_in(const fs::path &directory) {
    auto log = common::log::get("security");
    const fs::path path = directory / KEY_FILE_NAME;
    if (common::create_private_directory(directory)) return NoKey{path, {}};

    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // Only a missing file leads to a fresh key. Any other error, such as EACCES, may hide a
        // good key, so it is reported instead.
        if (errno != ENOENT) return unreadable(path, errno);
        return create_key(directory, path, LoadedKey::Origin::Created);
    }

    struct stat info {};
    // Asking the descriptor rather than the path describes the very file that is read below, even
    // if the name is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0) {
        NoKey refused = unreadable(path, errno);
        log->error("credentials.key at {}: could not read file permissions ({}); refusing to use it.",
                   shown_path(path), refused.unreadable);
        return refused;
    }
    // A folder in the key's place is no key whatever its permissions say: what reading it gives.
    if (S_ISDIR(info.st_mode)) return unreadable(path, EISDIR);
    // Any permission for group or others refuses the key: 0640 & 077 is 040, while 0600 and 0400
    // give 0.
    if (info.st_mode & 077) {
        std::string shown = shown_path(path);
        log->error(
            "credentials.key at {} has insecure permissions ({}, expected 600); refusing to use it. Run "
            "`chmod 600 {}` and restart, or delete the file to generate a fresh key (this makes existing "
            "encrypted-at-rest passwords unrecoverable).",
            shown, octal_mode(info.st_mode), shown);
        return NoKey{path, {}};
    }

    auto bytes = read_up_to(fd.get(), LOCAL_KEY_SIZE);
    if (!bytes) return unreadable(path, errno);
    if (bytes->size() == LOCAL_KEY_SIZE) {
        LoadedKey read{{}, LoadedKey::Origin::Read, path, {}};
        std::memcpy(read.key.data(), bytes->data(), LOCAL_KEY_SIZE);
        // The result holds its own copy by now; the vector would otherwise be freed with the key
        // still in it.
        OPENSSL_cleanse(bytes->data(), bytes->size());
        return read;
    }
    OPENSSL_cleanse(bytes->data(), bytes->size());
    ::close(fd.release());

    // Keep the unusable file: it may be a key that someone will want back.
    fs::path aside = common::quarantine_path_for(path);
    // With the old file still in place, create_key could not link a new one there, so a failed
    // move ends the attempt.
    if (std::error_code moved = common::move_aside(path, aside)) {
        log->error("credentials.key at {} has the wrong length and could not be moved aside ({})",
                   shown_path(path), moved.message());
        return NoKey{path, {}};
    }
    log->warn("credentials.key at {} has the wrong length; moved to {} and replaced by a fresh key",
              shown_path(path), aside.string());
    return create_key(directory, path, LoadedKey::Origin::Replaced, aside);
}

}  // namespace security
