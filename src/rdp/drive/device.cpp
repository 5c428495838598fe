/*
 * Offers one local folder to the remote side as a FreeRDP drive device and answers the file
 * requests that come for it. register_session_drive lets through only a drive its session added,
 * and registration hands FreeRDP a SharedFolderDevice. After that a request runs through
 * shared_folder_request to SharedFolder::handle, which picks a method by major function; the
 * method reads its arguments from a Reader and returns a Reply, and complete writes that into the
 * IRP. Open files live in a map under the id that create gives out, which later requests on the
 * file need until close drops it.
 */
#include "rdp/drive/device.h"

#include "common/paths.h"
#include "rdp/drive/audit.h"
#include "rdp/drive/confined_folder.h"
#include "rdp/drive/read_only_requests.h"
#include "rdp/drive/wire.h"
#include "rdp/ffi.h"
#include "rdp/session_record.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <winpr/file.h>
#include <winpr/nt.h>
#include <winpr/stream.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace rdp::drive {
namespace {

// The largest read served at once; a server asking for more gets a short read.
constexpr uint32_t MAX_READ = 16u << 20;
// Fixed parts of the requests (after the device I/O header).
constexpr size_t CREATE_FIXED = 32;
constexpr size_t INFORMATION_PADDING = 24;
constexpr size_t READ_WRITE_PADDING = 20;
constexpr size_t QUERY_DIRECTORY_PADDING = 23;
// Rights that need the file opened for writing.
constexpr uint32_t DATA_WRITE_ACCESS = FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL;
constexpr const char *FILE_SYSTEM_NAME = "FAT32";

// One file or folder the server has opened.
struct OpenFile {
    // May be an O_PATH descriptor when permissions allowed no more, so code that reads or writes
    // goes through usable_fd.
    UniqueFd fd;
    std::string path;
    bool directory = false;
    bool delete_on_close = false;
    // A listing in progress: the folder's entries, the pattern and the next to look at.
    std::vector<std::pair<std::string, struct stat>> entries;
    std::string pattern;
    size_t next_entry = 0;
    // Stays true once the entries have run out, so that a further request gets
    // STATUS_NO_MORE_FILES again instead of a fresh listing.
    bool listing = false;
};

// What a request is answered with: a status and the reply's body, or no reply at all.
struct Reply {
    uint32_t status = STATUS_SUCCESS;
    Writer body;
    bool discard = false;
};

// The open file as a descriptor that allows `mode` (O_RDONLY, O_WRONLY): the file's own when it
// does, else the same file opened again.
int usable_fd(const OpenFile &file, int mode, UniqueFd &reopened) {
    const int flags = ::fcntl(file.fd.get(), F_GETFL);
    const int access = flags & O_ACCMODE;
    const bool path_only = (flags & O_PATH) != 0;
    // An O_PATH descriptor must be told apart first, because its access bits read as O_RDONLY
    // although it cannot be read.
    if (!path_only && (access == O_RDWR || access == mode)) return file.fd.get();
    // The caller's UniqueFd owns the new descriptor, so the number returned is good only while
    // that object lives. Going through proc_path reaches the same file even if its name has since
    // moved.
    reopened.reset(::open(proc_path(file.fd.get()).c_str(), mode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    return reopened.get();
}

// A folder that cannot be listed counts as not empty, so its deletion is refused rather than
// promised.
bool directory_empty(int fd) {
    const int listed = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return false;
    DIR *listing = ::fdopendir(listed);
    if (!listing) {
        ::close(listed);
        return false;
    }
    bool empty = true;
    while (const dirent *entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(listing);
    return empty;
}

// What a shared folder never opens, as its refusal names it.
const char *kind_of(mode_t type) {
    switch (type) {
        case S_IFIFO:
            return "a FIFO";
        case S_IFSOCK:
            return "a socket";
        case S_IFCHR:
            return "a character device";
        case S_IFBLK:
            return "a block device";
    }
    return "a special file";
}

std::string name_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The state and the request handlers behind one device. handle is the entry point and holds mutex_
// for the whole request, so the private methods use files_ without locking and must not call
// handle, as the mutex is not recursive.
class SharedFolder {
public:
    SharedFolder(ConfinedFolder folder, std::string label, std::string path, bool read_only)
        : folder_(std::move(folder)),
          label_(std::move(label)),
          path_(std::move(path)),
          read_only_(read_only) {}

    const std::string &label() const { return label_; }

    Reply handle(IRP &irp) {
        std::lock_guard lock(mutex_);
        if (read_only_) {
            if (auto change = change_requested(irp)) {
                auto file = files_.find(irp.FileId);
                // A create request names no open file yet, so only the other requests get the path
                // of their file added to the record.
                if (irp.MajorFunction != IRP_MJ_CREATE && file != files_.end())
                    *change += " " + shown_path(file->second.path);
                return refused(WRITE_REFUSED, *change);
            }
        }
        // The span starts at the stream's current position, past the header that was read before;
        // a request without input becomes an empty span.
        const auto *start = static_cast<const uint8_t *>(irp.input ? Stream_Pointer(irp.input) : nullptr);
        Reader request(start ? std::span<const uint8_t>(start, Stream_GetRemainingLength(irp.input))
                             : std::span<const uint8_t>());
        switch (irp.MajorFunction) {
            case IRP_MJ_CREATE:
                return create(request);
            case IRP_MJ_CLOSE:
                return close(irp.FileId);
            case IRP_MJ_READ:
                return read(irp.FileId, request);
            case IRP_MJ_WRITE:
                return write(irp.FileId, request);
            case IRP_MJ_QUERY_INFORMATION:
                return query_information(irp.FileId, request);
            case IRP_MJ_SET_INFORMATION:
                return set_information(irp.FileId, request);
            case IRP_MJ_QUERY_VOLUME_INFORMATION:
                return query_volume(request);
            case IRP_MJ_DIRECTORY_CONTROL:
                return directory_control(irp.FileId, irp.MinorFunction, request);
            case IRP_MJ_DEVICE_CONTROL: {
                Reply reply;
                reply.body.u32(0);  // OutputBufferLength
                return reply;
            }
            case IRP_MJ_LOCK_CONTROL: {
                Reply reply;
                reply.body.zeros(5);
                return reply;
            }
            default: {
                Reply reply{uint32_t(STATUS_NOT_SUPPORTED), {}, false};
                reply.body.u32(0);
                return reply;
            }
        }
    }

private:
    // A query's answer: the length of the information, then the information.
    static Reply information(const Writer &information) {
        Reply reply;
        reply.body.u32(uint32_t(information.size())).bytes(information.data());
        return reply;
    }

    // A failed request still carries the fixed fields of its reply, as zeros: 4 bytes for a read
    // and for the file and volume queries, 5 for the others that come through here.
    static Reply failure(uint32_t status, size_t body_bytes) {
        Reply reply{status, {}, false};
        reply.body.zeros(body_bytes);
        return reply;
    }

    // Logs and audits the refusal and answers with access denied. The 5-byte body is meant for the
    // requests that handle turns away.
    Reply refused(const char *event, const std::string &what) {
        ffi_log(spdlog::level::info, "Shared folder %s: refused %s", label_.c_str(), what.c_str());
        log_refused_request(event, label_, path_, read_only_, what);
        return failure(uint32_t(STATUS_ACCESS_DENIED), 5);
    }

    // The reply to a failed file-system call; a path that leaves the folder or reaches the
    // program's data directory is refused and recorded.
    Reply failed(ConfinedFolder::Status status, const std::string &operation, const std::string &path,
                 size_t body_bytes) {
        switch (status.denial) {
            case ConfinedFolder::Denial::LeavesFolder:
                refused(ACCESS_REFUSED,
                        operation + " " + shown_path(path) + ": a link leads out of the shared folder");
                break;
            case ConfinedFolder::Denial::PrivateData:
                refused(ACCESS_REFUSED, operation + " " + shown_path(path) +
                                            ": the program's data directory is never shared");
                break;
            case ConfinedFolder::Denial::NotServed:
                refused(ACCESS_REFUSED, operation + " " + shown_path(path) + ": " + kind_of(status.type) +
                                            " is never opened");
                break;
            case ConfinedFolder::Denial::None:
                break;
        }
        // The refusals above were called for their records only; the reply takes its status from
        // the errno and its size from the caller.
        return failure(status_of(status.error), body_bytes);
    }

    // Opens or creates what the path names and files it under a new id. The disposition is broken
    // down into three flags; folders and files then take separate branches that both leave the
    // result in `opened` and `information`, and the common end turns it into an OpenFile.
    Reply create(Reader &request) {
        constexpr size_t BODY = 5;  // FileId and Information
        const uint32_t access = request.u32();
        request.skip(8 + 4 + 4);  // AllocationSize, FileAttributes, SharedAccess
        const uint32_t disposition = request.u32();
        const uint32_t options = request.u32();
        const uint32_t path_length = request.u32();
        const auto path_bytes = request.bytes(path_length);
        if (request.short_read()) return failure(uint32_t(STATUS_INVALID_PARAMETER), BODY);
        const auto path = folder_path(path_bytes);
        if (!path) return failure(uint32_t(STATUS_OBJECT_NAME_INVALID), BODY);

        bool create = false, exclusive = false, truncate = false;
        // FILE_SUPERSEDE and FILE_OVERWRITE_IF create a missing file and empty an existing one,
        // FILE_OVERWRITE demands that it exists, FILE_CREATE that it does not, and FILE_OPEN_IF
        // takes either as it is.
        switch (disposition) {
            case FILE_SUPERSEDE:
            case FILE_OVERWRITE_IF:
                create = truncate = true;
                break;
            case FILE_OPEN:
                break;
            case FILE_CREATE:
                create = exclusive = true;
                break;
            case FILE_OPEN_IF:
                create = true;
                break;
            case FILE_OVERWRITE:
                truncate = true;
                break;
            default:
                return failure(uint32_t(STATUS_INVALID_PARAMETER), BODY);
        }
        const bool want_directory = options & FILE_DIRECTORY_FILE;
        const bool want_file = options & FILE_NON_DIRECTORY_FILE;
        ConfinedFolder::Opened opened;
        uint8_t information = FILE_OPENED;

        if (want_directory) {
            if (create) {
                // EEXIST is no failure unless the request was FILE_CREATE: FILE_OPEN_IF on an
                // existing "docs" falls through to the open below and reports FILE_OPENED.
                ConfinedFolder::Status made = folder_.make_directory(*path);
                if (made.ok())
                    information = FILE_CREATED;
                else if (made.error != EEXIST || exclusive)
                    return failed(made, "create folder", *path, BODY);
            }
            ConfinedFolder::Status status = folder_.open_at(*path, O_RDONLY | O_DIRECTORY, 0, opened);
            // EACCES without a denial is plain file permissions: the folder cannot be read, but an
            // O_PATH descriptor still serves queries about it. Some denials also carry EACCES and
            // must not be retried.
            if (status.error == EACCES && status.denial == ConfinedFolder::Denial::None)
                status = folder_.open_at(*path, O_PATH | O_DIRECTORY, 0, opened);
            if (!status.ok()) return failed(status, "open", *path, BODY);
        } else {
            // Whether the file was there before: it must be without `create`, it must not be with
            // `exclusive`, else look.
            bool existed = !create;
            if (create && !exclusive) {
                ConfinedFolder::Opened existing;
                // Must come before the real open, after which a created file and one that was
                // there look the same.
                existed = folder_.open_at(*path, O_PATH, 0, existing).ok();
            }
            const bool writing =
                !read_only_ && (truncate || create || (access & (DATA_WRITE_ACCESS | MAXIMUM_ALLOWED)));
            int flags = (writing ? O_RDWR : O_RDONLY) | O_NONBLOCK;
            if (create) flags |= O_CREAT;
            if (exclusive) flags |= O_EXCL;
            ConfinedFolder::Status status = folder_.open_at(*path, flags, 0666, opened);
            // Opening a folder with O_RDWR gives EISDIR. If the request neither insists on a file
            // nor truncates or creates exclusively, the folder is opened for reading instead. The
            // second branch covers a file of mode 0444 asked for with MAXIMUM_ALLOWED: O_RDWR
            // gives EACCES and O_RDONLY then succeeds.
            if (status.error == EISDIR && !want_file && !truncate && !exclusive)
                status = folder_.open_at(*path, O_RDONLY | O_DIRECTORY, 0, opened);
            else if (status.error == EACCES && status.denial == ConfinedFolder::Denial::None &&
                     (access & MAXIMUM_ALLOWED) && writing)
                status = folder_.open_at(*path, O_RDONLY | O_NONBLOCK, 0, opened);
            // Tests the status left by the fallbacks above. With no write right requested and
            // nothing to create, an unreadable file still gets an O_PATH descriptor, good for
            // queries; for a read usable_fd has to reopen it, and there the permissions apply.
            if (status.error == EACCES && status.denial == ConfinedFolder::Denial::None && !create &&
                !(access & DATA_WRITE_ACCESS))
                status = folder_.open_at(*path, O_PATH, 0, opened);
            if (!status.ok()) return failed(status, create ? "create" : "open", *path, BODY);
            // A folder can get this far through a read-only or O_PATH open, neither of which
            // objects to it.
            if (S_ISDIR(opened.info.st_mode) && (want_file || truncate))
                return failure(uint32_t(STATUS_FILE_IS_A_DIRECTORY), BODY);
            // O_NONBLOCK was for the open alone. An O_PATH descriptor has no such flag to clear,
            // so it is left as it is.
            const int open_flags = ::fcntl(opened.fd.get(), F_GETFL);
            if (open_flags >= 0 && !(open_flags & O_PATH))
                ::fcntl(opened.fd.get(), F_SETFL, open_flags & ~O_NONBLOCK);
            if (!existed) {
                information = FILE_CREATED;
            } else if (truncate && S_ISREG(opened.info.st_mode)) {
                // open_at drops O_TRUNC, so emptying happens here, once the object is known to be
                // a regular file that the folder serves. A file just created is empty already and
                // takes the branch above.
                if (::ftruncate(opened.fd.get(), 0) != 0) return failure(status_of(errno), BODY);
                information = disposition == FILE_SUPERSEDE ? FILE_SUPERSEDED : FILE_OVERWRITTEN;
            }
        }

        const uint32_t id = next_id_++;
        OpenFile &file = files_[id];
        file.fd = std::move(opened.fd);
        file.path = *path;
        file.directory = S_ISDIR(opened.info.st_mode);
        file.delete_on_close = options & FILE_DELETE_ON_CLOSE;
        Reply reply;
        reply.body.u32(id).u8(information);
        return reply;
    }

    OpenFile *file_of(uint32_t id) {
        auto it = files_.find(id);
        return it == files_.end() ? nullptr : &it->second;
    }

    Reply close(uint32_t id) {
        auto it = files_.find(id);
        if (it == files_.end()) return failure(uint32_t(STATUS_UNSUCCESSFUL), 5);
        OpenFile file = std::move(it->second);
        files_.erase(it);
        file.fd.reset();
        if (file.delete_on_close) {
            // A failed removal, such as that of a folder filled since it was marked, is only
            // logged: the close itself succeeds.
            if (ConfinedFolder::Status removed = folder_.remove(file.path); !removed.ok())
                ffi_log(spdlog::level::warn, "Shared folder %s: could not delete %s: %s", label_.c_str(),
                        shown_path(file.path).c_str(), std::strerror(removed.error));
        }
        Reply reply;
        reply.body.zeros(5);
        return reply;
    }

    Reply read(uint32_t id, Reader &request) {
        // A request for 32 MiB is cut to 16,777,216 bytes, which also bounds the buffer allocated
        // below.
        const uint32_t length = std::min(request.u32(), MAX_READ);
        const uint64_t offset = request.u64();
        OpenFile *file = file_of(id);
        if (!file) return failure(uint32_t(STATUS_UNSUCCESSFUL), 4);
        UniqueFd reopened;
        const int fd = usable_fd(*file, O_RDONLY, reopened);
        std::vector<uint8_t> data(length);
        size_t done = 0;
        while (done < length) {
            // pread may return less than asked, so the loop goes on until the length is reached or
            // 0 marks the end of the file. An offset past the end gives a successful reply with 0
            // bytes.
            const ssize_t got = ::pread(fd, data.data() + done, length - done, off_t(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return failure(status_of(errno), 4);
            if (got == 0) break;
            done += size_t(got);
        }
        Reply reply;
        reply.body.u32(uint32_t(done)).bytes(std::span<const uint8_t>(data.data(), done));
        return reply;
    }

    Reply write(uint32_t id, Reader &request) {
        const uint32_t length = request.u32();
        const uint64_t offset = request.u64();
        request.skip(READ_WRITE_PADDING);
        const auto data = request.bytes(length);
        OpenFile *file = file_of(id);
        if (!file) return failure(uint32_t(STATUS_UNSUCCESSFUL), 5);
        // Input shorter than its stated length is turned down as a whole, before any byte is
        // written.
        if (request.short_read()) return failure(uint32_t(STATUS_INVALID_PARAMETER), 5);
        UniqueFd reopened;
        const int fd = usable_fd(*file, O_WRONLY, reopened);
        size_t done = 0;
        while (done < data.size()) {
            const ssize_t put = ::pwrite(fd, data.data() + done, data.size() - done, off_t(offset + done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return failure(status_of(errno), 5);
            done += size_t(put);
        }
        Reply reply;
        reply.body.u32(uint32_t(done)).u8(0);
        return reply;
    }

    Reply query_information(uint32_t id, Reader &request) {
        const uint32_t information_class = request.u32();
        OpenFile *file = file_of(id);
        struct stat info {};
        if (!file || ::fstat(file->fd.get(), &info) != 0) return failure(uint32_t(STATUS_UNSUCCESSFUL), 4);
        const uint32_t attributes = file_attributes(info, name_of(file->path));
        Writer buffer;
        switch (information_class) {
            case FileBasicInformation:
                // The order is creation, last access, last write and change time. struct stat has
                // no creation time, so the modification time fills that field too.
                buffer.u64(file_time(info.st_mtim))
                    .u64(file_time(info.st_atim))
                    .u64(file_time(info.st_mtim))
                    .u64(file_time(info.st_ctim))
                    .u32(attributes);
                break;
            case FileStandardInformation:
                // st_blocks counts units of 512 bytes, so 8 blocks give an allocation size of
                // 4096; for a sparse file this can be less than st_size.
                buffer.u64(uint64_t(info.st_blocks) * 512)
                    .u64(uint64_t(info.st_size))
                    .u32(uint32_t(info.st_nlink))
                    .u8(file->delete_on_close ? 1 : 0)
                    .u8(file->directory ? 1 : 0);
                break;
            case FileAttributeTagInformation:
                buffer.u32(attributes).u32(0);
                break;
            default:
                return failure(uint32_t(STATUS_UNSUCCESSFUL), 4);
        }
        return information(buffer);
    }

    // A case either returns a reply of its own or leaves an errno in `error`, which the common end
    // turns into a status. On success the reply repeats the length the request gave.
    Reply set_information(uint32_t id, Reader &request) {
        constexpr size_t BODY = 5;
        const uint32_t information_class = request.u32();
        const uint32_t length = request.u32();
        request.skip(INFORMATION_PADDING);
        OpenFile *file = file_of(id);
        if (!file) return failure(uint32_t(STATUS_UNSUCCESSFUL), BODY);
        int error = 0;
        switch (information_class) {
            case FileBasicInformation: {
                request.u64();  // CreationTime: not kept by the file system
                // Braced initialisers are evaluated left to right, so the first time read is the
                // access time and the second the write time, the order utimensat expects.
                const timespec times[2] = {unix_time(request.u64()), unix_time(request.u64())};
                request.u64();  // ChangeTime: set by the file system
                const uint32_t attributes = request.u32();
                // Going by proc_path with flags 0 leads to the open file itself, and works where
                // futimens would refuse an O_PATH descriptor.
                if (::utimensat(AT_FDCWD, proc_path(file->fd.get()).c_str(), times, 0) != 0) error = errno;
                struct stat info {};
                if (!error && attributes != 0 && !file->directory && ::fstat(file->fd.get(), &info) == 0) {
                    // READONLY clears all three write bits: 0664 becomes 0444. Without it only the
                    // owner's bit is set, so 0444 becomes 0644 and the group's write bit does not
                    // return.
                    const mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY)
                                            ? (info.st_mode & 07777 & ~mode_t(0222))
                                            : (info.st_mode & 07777) | S_IWUSR;
                    // An unchanged mode is not written, as chmod would fail on a file of another
                    // owner even then.
                    if (mode != (info.st_mode & 07777) &&
                        ::fchmodat(AT_FDCWD, proc_path(file->fd.get()).c_str(), mode, 0) != 0)
                        error = errno;
                }
                break;
            }
            case FileEndOfFileInformation:
            case FileAllocationInformation: {
                const uint64_t size = request.u64();
                UniqueFd reopened;
                const int fd = usable_fd(*file, O_WRONLY, reopened);
                if (::ftruncate(fd, off_t(size)) != 0) error = errno;
                break;
            }
            case FileDispositionInformation: {
                // A request with no data means delete; otherwise its first byte decides, and 0
                // takes back an earlier mark.
                const bool remove = length == 0 || request.u8() != 0;
                // Nothing is removed yet, only marked for close. The shared folder itself and a
                // folder with entries are turned down now, because close can only log a failure.
                if (remove && file->path.empty())
                    error = EBUSY;
                else if (remove && file->directory && !directory_empty(file->fd.get()))
                    error = ENOTEMPTY;
                else
                    file->delete_on_close = remove;
                break;
            }
            case FileRenameInformation: {
                const bool replace = request.u8() != 0;
                request.u8();  // RootDirectory
                const uint32_t name_length = request.u32();
                const auto target = folder_path(request.bytes(name_length));
                if (!target || target->empty()) return failure(uint32_t(STATUS_OBJECT_NAME_INVALID), BODY);
                ConfinedFolder::Status renamed = folder_.rename(file->path, *target, replace);
                if (!renamed.ok()) return failed(renamed, "rename to", *target, BODY);
                moved(file->path, *target);
                break;
            }
            default:
                return failure(uint32_t(STATUS_NOT_SUPPORTED), BODY);
        }
        if (error) return failure(status_of(error), BODY);
        Reply reply;
        reply.body.u32(length).u8(0);
        return reply;
    }

    // Every open file at or below `from` is now at `to`.
    void moved(const std::string &from, const std::string &to) {
        for (auto &[id, file] : files_) {
            if (file.path == from)
                file.path = to;
            else if (file.path.size() > from.size() && file.path.compare(0, from.size(), from) == 0 &&
                     file.path[from.size()] == '/')
                file.path = to + file.path.substr(from.size());
        }
    }

    Reply query_volume(Reader &request) {
        const uint32_t information_class = request.u32();
        struct statvfs figures {};
        struct stat root {};
        if (::fstatvfs(folder_.root_fd(), &figures) != 0 || ::fstat(folder_.root_fd(), &root) != 0)
            return failure(status_of(errno), 4);
        // f_blocks, f_bavail and f_bfree are counted in f_frsize units; f_bsize serves only where
        // that is 0.
        const uint64_t unit = figures.f_frsize ? figures.f_frsize : figures.f_bsize;
        Writer buffer;
        switch (information_class) {
            case FileFsVolumeInformation: {
                const auto label = utf16_bytes(label_);
                buffer.u64(file_time(root.st_ctim))
                    .u32(uint32_t(root.st_dev))
                    .u32(uint32_t(label.size()))
                    .u8(0)
                    .bytes(label);
                break;
            }
            case FileFsSizeInformation:
                // A unit of 4096 bytes is reported as 8 sectors of 512. The free count is
                // f_bavail, what an unprivileged user may still fill.
                buffer.u64(figures.f_blocks).u64(figures.f_bavail).u32(uint32_t(unit / 512)).u32(512);
                break;
            case FileFsAttributeInformation: {
                const auto name = utf16_bytes(FILE_SYSTEM_NAME);
                uint32_t attributes =
                    FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
                if (read_only_) attributes |= FILE_READ_ONLY_VOLUME;
                buffer.u32(attributes)
                    .u32(uint32_t(figures.f_namemax))
                    .u32(uint32_t(name.size()))
                    .bytes(name);
                break;
            }
            case FileFsFullSizeInformation:
                buffer.u64(figures.f_blocks)
                    .u64(figures.f_bavail)
                    .u64(figures.f_bfree)
                    .u32(uint32_t(unit / 512))
                    .u32(512);
                break;
            case FileFsDeviceInformation:
                buffer.u32(FILE_DEVICE_DISK).u32(read_only_ ? FILE_READ_ONLY_DEVICE : 0);
                break;
            default:
                return failure(uint32_t(STATUS_UNSUCCESSFUL), 4);
        }
        return information(buffer);
    }

    // Lists a folder one entry per request. The first request takes a snapshot of the names and
    // their stat data, and the following ones walk on through it, so entries added or removed
    // meanwhile do not disturb the walk.
    Reply directory_control(uint32_t id, uint32_t minor, Reader &request) {
        // No reply is sent to a change notification, so the server learns of no changes this way.
        if (minor == IRP_MN_NOTIFY_CHANGE_DIRECTORY) return Reply{STATUS_SUCCESS, {}, true};
        if (minor != IRP_MN_QUERY_DIRECTORY) return failure(uint32_t(STATUS_NOT_SUPPORTED), 5);
        const uint32_t information_class = request.u32();
        const bool initial = request.u8() != 0;
        const uint32_t path_length = request.u32();
        request.skip(QUERY_DIRECTORY_PADDING);
        const auto path_bytes = request.bytes(path_length);
        OpenFile *file = file_of(id);
        if (!file || !file->directory) return failure(uint32_t(STATUS_UNSUCCESSFUL), 5);
        // Only a starting request sets the pattern; the path in a continuing one is read and
        // ignored.
        if (initial || !file->listing) {
            file->entries.clear();
            folder_.list(file->path, file->fd.get(), [&](const std::string &name, const struct stat &info) {
                file->entries.emplace_back(name, info);
            });
            file->pattern = last_component(path_bytes);
            file->next_entry = 0;
            file->listing = true;
        }
        while (file->next_entry < file->entries.size() &&
               !matches(file->pattern, file->entries[file->next_entry].first))
            ++file->next_entry;
        // next_entry is kept while the entries go, so it is still not below their count of 0 and
        // further requests end here too, until one starts a new listing.
        if (file->next_entry >= file->entries.size()) {
            file->entries.clear();
            return failure(uint32_t(STATUS_NO_MORE_FILES), 5);
        }
        const auto &[name, info] = file->entries[file->next_entry++];
        Writer entry;
        if (!directory_entry(information_class, name, info, entry))
            return failure(uint32_t(STATUS_NOT_SUPPORTED), 5);
        Reply reply;
        reply.body.u32(uint32_t(entry.size())).bytes(entry.data());
        return reply;
    }

    // Lays out one entry in the requested class; the name goes last, since its length varies and
    // the fixed fields come before it. On false the entry may already hold a few bytes, and the
    // caller drops it.
    static bool directory_entry(uint32_t information_class, const std::string &name, const struct stat &info,
                                Writer &entry) {
        const auto name_bytes = utf16_bytes(name);
        // Each reply carries a single entry, so there is no next one to point to.
        entry.u32(0).u32(0);  // NextEntryOffset, FileIndex
        if (information_class == FileNamesInformation) {
            entry.u32(uint32_t(name_bytes.size())).bytes(name_bytes);
            return true;
        }
        if (information_class != FileDirectoryInformation &&
            information_class != FileFullDirectoryInformation &&
            information_class != FileBothDirectoryInformation)
            return false;
        entry.u64(file_time(info.st_mtim))
            .u64(file_time(info.st_atim))
            .u64(file_time(info.st_mtim))
            .u64(file_time(info.st_ctim))
            .u64(uint64_t(info.st_size))
            .u64(uint64_t(info.st_blocks) * 512)
            .u32(file_attributes(info, name))
            .u32(uint32_t(name_bytes.size()));
        if (information_class != FileDirectoryInformation) entry.u32(0);  // EaSize
        // No short name: its length and 24 bytes (the redirection channel has no reserved byte here).
        if (information_class == FileBothDirectoryInformation) entry.u8(0).zeros(24);
        entry.bytes(name_bytes);
        return true;
    }

    std::mutex mutex_;
    ConfinedFolder folder_;
    // The registered device's name points into this string, so it must keep its place and value
    // for as long as the device exists.
    const std::string label_;
    const std::string path_;
    const bool read_only_;
    // Guarded by mutex_. Map nodes do not move, so an OpenFile pointer from file_of stays good
    // until its own id is erased.
    std::map<uint32_t, OpenFile> files_;
    uint32_t next_id_ = 1;
};

// What FreeRDP holds: its device, and the folder behind it.
struct SharedFolderDevice {
    // Must stay the first member: folder_of and free_shared_folder cast the DEVICE pointer back to
    // the whole struct.
    DEVICE device;
    SharedFolder *folder;
};

SharedFolder *folder_of(DEVICE *device) {
    return device ? reinterpret_cast<SharedFolderDevice *>(device)->folder : nullptr;
}

// Hands the IRP back to FreeRDP through Discard or Complete, one of them and once, so the IRP must
// not be touched afterwards.
UINT complete(IRP *irp, Reply &reply) {
    if (reply.discard) return irp->Discard ? irp->Discard(irp) : CHANNEL_RC_OK;
    irp->IoStatus = reply.status;
    const auto &body = reply.body.data();
    if (irp->output && !body.empty()) {
        if (!Stream_EnsureRemainingCapacity(irp->output, body.size())) {
            irp->IoStatus = uint32_t(STATUS_NO_MEMORY);
        } else {
            Stream_Write(irp->output, body.data(), body.size());
        }
    }
    return irp->Complete ? irp->Complete(irp) : CHANNEL_RC_OK;
}

UINT shared_folder_request(DEVICE *device, IRP *irp) {
    SharedFolder *folder = folder_of(device);
    if (!irp) return ERROR_INVALID_PARAMETER;
    Reply reply{uint32_t(STATUS_UNSUCCESSFUL), {}, false};
    if (folder) {
        // Exceptions must not run into FreeRDP's C code; whatever is thrown, such as a failed
        // allocation, becomes STATUS_NO_MEMORY and the IRP is still completed.
        try {
            reply = folder->handle(*irp);
        } catch (...) {
            reply = Reply{uint32_t(STATUS_NO_MEMORY), {}, false};
        }
    }
    return complete(irp, reply);
}

// Serves as the device's Free callback and as the clean-up of register_shared_folder, there
// possibly with `data` still null, which Stream_Free accepts. The label goes with the folder, so
// device.name is dead afterwards.
UINT free_shared_folder(DEVICE *device) {
    if (!device) return CHANNEL_RC_OK;
    auto *holder = reinterpret_cast<SharedFolderDevice *>(device);
    Stream_Free(holder->device.data, TRUE);
    delete holder->folder;
    delete holder;
    return CHANNEL_RC_OK;
}

// Until RegisterDevice succeeds the holder belongs to this function, and each failure releases
// what has been made so far; afterwards it belongs to FreeRDP, which gives it back through Free.
UINT register_shared_folder(const DEVICE_SERVICE_ENTRY_POINTS &points, const std::string &label,
                            const std::string &folder, bool read_only) {
    auto confined = ConfinedFolder::open(folder, std::make_shared<PrivateData>(common::paths::data_dir()));
    if (!confined) {
        ffi_log(spdlog::level::err, "Shared folder %s not offered: %s cannot be opened", label.c_str(),
                folder.c_str());
        return ERROR_PATH_NOT_FOUND;
    }
    auto *holder = new (std::nothrow) SharedFolderDevice{};
    if (!holder) return CHANNEL_RC_NO_MEMORY;
    try {
        holder->folder = new SharedFolder(std::move(*confined), label, folder, read_only);
    } catch (...) {
        delete holder;
        return CHANNEL_RC_NO_MEMORY;
    }
    holder->device.type = RDPDR_DTYP_FILESYSTEM;
    holder->device.name = holder->folder->label().c_str();
    holder->device.IRPRequest = shared_folder_request;
    holder->device.Free = free_shared_folder;
    // The announce carries the name in full, after its first 8 bytes in the header.
    holder->device.data = Stream_New(nullptr, label.size() + 1);
    if (!holder->device.data) {
        free_shared_folder(&holder->device);
        return CHANNEL_RC_NO_MEMORY;
    }
    Stream_Write(holder->device.data, label.c_str(), label.size() + 1);
    const UINT status = points.RegisterDevice(points.devman, &holder->device);
    if (status != CHANNEL_RC_OK) free_shared_folder(&holder->device);
    return status;
}

}  // namespace

UINT register_session_drive(const DEVICE_SERVICE_ENTRY_POINTS &points) {
    const RDPDR_DEVICE *device = points.device;
    // The type is tested before the cast, because only a file-system device is an RDPDR_DRIVE with
    // a Path.
    const auto *requested = device && device->Type == RDPDR_DTYP_FILESYSTEM
                                ? reinterpret_cast<const RDPDR_DRIVE *>(device)
                                : nullptr;
    const std::string label = requested && requested->device.Name ? requested->device.Name : "";
    const std::string path = requested && requested->Path ? requested->Path : "";
    const SessionRecord *session = record_of(points.rdpcontext);
    // The session's record decides both whether the drive is offered and whether it is read-only;
    // without a session the result is empty and the drive is turned down below.
    const auto read_only = session ? session->shared_drive_read_only(label, path) : std::nullopt;
    if (!read_only) {
        ffi_log(spdlog::level::warn, "Drive %s was not added by its session and is not offered",
                label.c_str());
        return ERROR_INVALID_DATA;
    }
    return register_shared_folder(points, label, path, *read_only);
}

}  // namespace rdp::drive
