// Redirected drives driven through FreeRDP's own drive device, entered the way FreeRDP's device
// redirection finds it, with hand-built device I/O requests as that channel hands them over.
#include "peers/process.h"
#include "rdp/client.h"
#include "rdp/drive/audit.h"
#include "rdp/drive/policy.h"
#include "rdp/ffi.h"
#include "unconnected_session.h"

#include <freerdp/addin.h>
#include <freerdp/channels/rdpdr.h>
#include <freerdp/settings.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <winpr/nt.h>
#include <winpr/stream.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Room at the front of a reply for the channel's own response header. send fills it with zeros and
// complete cuts it off again, so offsets into a reply in the tests count from what the drive
// itself wrote.
constexpr size_t RESPONSE_HEADER = 16;

// Where complete leaves an answer for send to pick up, on whichever thread the drive finishes the
// request. It has room for one answer, so requests have to be sent one at a time.
struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::pair<UINT32, std::vector<uint8_t>>> result;
};
// Global because complete is a plain function pointer that is handed nothing but the request.
Completion COMPLETION;

// Takes over the request: status and payload are copied out first, since both streams and the
// request itself are freed before it returns. The write position must be at or past the 16 header
// bytes, or the copied range would run backwards.
UINT complete(IRP *irp) {
    std::vector<uint8_t> output(Stream_Buffer(irp->output) + RESPONSE_HEADER,
                                Stream_Buffer(irp->output) + Stream_GetPosition(irp->output));
    {
        std::lock_guard lock(COMPLETION.mutex);
        COMPLETION.result = {irp->IoStatus, output};
    }
    // The lock is already released here, so the woken thread can take it at once. A notification
    // that comes before send starts to wait is not lost, because send tests the stored result and
    // not the signal.
    COMPLETION.done.notify_all();
    Stream_Free(irp->input, TRUE);
    Stream_Free(irp->output, TRUE);
    delete irp;
    return CHANNEL_RC_OK;
}

// Frees the request without storing a result, so a request the drive discards shows up in send as
// the exception after its five-second wait.
UINT discard(IRP *irp) {
    Stream_Free(irp->input, TRUE);
    Stream_Free(irp->output, TRUE);
    delete irp;
    return CHANNEL_RC_OK;
}

DEVICE *REGISTERED = nullptr;
// Stands in for the device manager's registration: it only keeps the pointer, which the
// DriveDevice constructor then takes over.
UINT capture_device(DEVMAN *, DEVICE *device) {
    REGISTERED = device;
    return CHANNEL_RC_OK;
}

// Builds a request body field by field. Integers go in with the lowest byte first whatever the
// host's byte order, and each call returns the object so that fields chain in wire order.
struct Bytes {
    std::vector<uint8_t> data;
    Bytes &u8(uint8_t v) {
        data.push_back(v);
        return *this;
    }
    // For example 0x00787878 becomes 78 78 78 00, which is "xxx" and a zero byte. A write request
    // with length 3 in front of it therefore carries three letters and one spare byte.
    Bytes &u32(UINT32 v) {
        for (int i = 0; i < 4; ++i) data.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes &u64(UINT64 v) {
        for (int i = 0; i < 8; ++i) data.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes &zeros(size_t n) {
        data.insert(data.end(), n, 0);
        return *this;
    }
    // Two bytes for each UTF-16 unit, low byte first, then a two-byte terminator: the six units of
    // \a.txt become 14 bytes.
    Bytes &utf16z(const std::u16string &text) {
        for (char16_t c : text) data.insert(data.end(), {uint8_t(c & 0xFF), uint8_t(c >> 8)});
        data.insert(data.end(), {0, 0});
        return *this;
    }
};

// The caller makes sure that four bytes exist from this offset on. Each byte is widened before its
// shift, so a top byte of 0x80 or more cannot run into the sign bit of an int.
UINT32 le32(const std::vector<uint8_t> &bytes, size_t at) {
    return UINT32(bytes[at]) | UINT32(bytes[at + 1]) << 8 | UINT32(bytes[at + 2]) << 16 |
           UINT32(bytes[at + 3]) << 24;
}

Bytes create_request(const std::u16string &path, UINT32 access, UINT32 disposition, UINT32 options) {
    Bytes request;
    request.u32(access).u64(0).u32(0).u32(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    request.u32(disposition).u32(options).u32(UINT32((path.size() + 1) * 2)).utf16z(path);
    return request;
}

// A set-information request: the class, the buffer's length, 24 bytes of padding, the buffer.
Bytes set_information(UINT32 information_class, const Bytes &buffer) {
    Bytes request;
    // The length is taken from the finished buffer, so the two cannot disagree: the one-byte
    // delete flag makes a request of 4 + 4 + 24 + 1 = 33 bytes.
    request.u32(information_class).u32(UINT32(buffer.data.size())).zeros(24);
    request.data.insert(request.data.end(), buffer.data.begin(), buffer.data.end());
    return request;
}

// How the drive came into its session.
enum class Added { ReadOnly, ReadWrite, BehindTheProgramsBack };

// Owns an unconnected session and the one drive loaded into it. Requests go straight to the
// drive's IRPRequest, with no server or channel in between.
class DriveDevice {
public:
    // Puts the drive into the session's settings, loads the drive's entry point and lets it
    // register itself. Each failing step throws, so a constructed object has a usable device_.
    DriveDevice(const fs::path &folder, Added added) {
        rdpSettings *settings = session_.settings();
        devman_.id_sequence = 1;
        // Adds the device directly to the settings and bypasses ffi_add_drive_device, so the
        // program's own call never gets to say whether the drive is read-only.
        if (added == Added::BehindTheProgramsBack) {
            const char *args[] = {"Docs", folder.c_str(), "Docs"};
            RDPDR_DEVICE *device = freerdp_device_new(RDPDR_DTYP_FILESYSTEM, 3, args);
            if (!device || !freerdp_device_collection_add(settings, device))
                throw std::runtime_error("no device");
        } else if (!ffi_add_drive_device(session_.context(), "Docs", folder.c_str(),
                                         added == Added::ReadOnly)) {
            throw std::runtime_error("drive not added");
        }
        // FreeRDP 3.10's device redirection asks for the drive by name and entry type, no flags.
        ffi_register_bundled_addin_provider();
        auto entry = reinterpret_cast<PDEVICE_SERVICE_ENTRY>(reinterpret_cast<void *>(
            freerdp_load_channel_addin_entry("drive", nullptr, "DeviceServiceEntry", 0)));
        if (!entry) throw std::runtime_error("no drive device entry");
        DEVICE_SERVICE_ENTRY_POINTS points{};
        points.devman = &devman_;
        points.RegisterDevice = capture_device;
        // Looks the drive up by the name that both ways of adding it use.
        points.device = freerdp_device_collection_find(settings, "Docs");
        points.rdpcontext = session_.context();
        // Cleared so that a pointer left by an earlier DriveDevice cannot pass for a registration
        // by this one.
        REGISTERED = nullptr;
        if (entry(&points) != CHANNEL_RC_OK || !REGISTERED)
            throw std::runtime_error("drive device did not register");
        device_ = REGISTERED;
    }
    // The device goes first, while the session and device manager it was given still exist; the
    // members are destroyed only after this body.
    ~DriveDevice() { device_->Free(device_); }

    // Sends one request and waits for its answer, returning the status and the payload behind the
    // header. Once handed to the drive, the request belongs to complete or discard and must not be
    // touched here again.
    std::pair<UINT32, std::vector<uint8_t>> send(UINT32 major, const Bytes &input, UINT32 file_id = 0) {
        auto *irp = new IRP{};
        irp->device = device_;
        irp->devman = &devman_;
        irp->FileId = file_id;
        irp->MajorFunction = major;
        // The spare byte keeps the capacity above zero even for an empty body.
        irp->input = Stream_New(nullptr, input.data.size() + 1);
        Stream_Write(irp->input, input.data.data(), input.data.size());
        // Writing left the position at the end; the drive has to read from the start. The length
        // set next leaves out the spare byte, so a body cut short looks exactly as short as it is.
        Stream_SetPosition(irp->input, 0);
        Stream_SetLength(irp->input, input.data.size());
        irp->output = Stream_New(nullptr, 256);
        // Moves the write position past the header, so the drive's output starts at byte 16, where
        // complete begins to copy.
        Stream_Zero(irp->output, RESPONSE_HEADER);
        irp->Complete = complete;
        irp->Discard = discard;
        {
            // The old answer is dropped before the request goes out. Clearing it afterwards could
            // wipe out an answer that had already arrived.
            std::lock_guard lock(COMPLETION.mutex);
            COMPLETION.result.reset();
        }
        device_->IRPRequest(device_, irp);
        std::unique_lock lock(COMPLETION.mutex);
        if (!COMPLETION.done.wait_for(lock, 5s, [] { return COMPLETION.result.has_value(); }))
            throw std::runtime_error("request not completed");
        return *COMPLETION.result;
    }

    // The status and the file id of a create.
    std::pair<UINT32, UINT32> create(const std::u16string &path, UINT32 access, UINT32 disposition,
                                     UINT32 options = FILE_NON_DIRECTORY_FILE) {
        auto [status, output] = send(IRP_MJ_CREATE, create_request(path, access, disposition, options));
        // The file id is in the first four bytes of the reply; a shorter reply gives 0.
        return {status, output.size() >= 4 ? le32(output, 0) : 0};
    }

private:
    UnconnectedSession session_;
    DEVMAN devman_{};
    DEVICE *device_ = nullptr;
};

// A missing file and an empty one both give an empty string, so callers that care about the
// difference must check for existence.
std::string contents(const fs::path &file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Per path below the folder: kind, permission bits, modification time and contents.
std::map<std::string, std::string> snapshot(const fs::path &root) {
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        // lstat describes a symbolic link itself and does not follow it to its target.
        struct stat info {};
        lstat(entry.path().c_str(), &info);
        std::ostringstream line;
        line << info.st_mode << " " << info.st_mtim.tv_sec << "." << info.st_mtim.tv_nsec;
        if (S_ISREG(info.st_mode)) line << " " << contents(entry.path());
        // Keyed by relative path, so two snapshots compare equal whatever order the directory is
        // walked in, and an added or removed entry shows as a difference.
        files[fs::relative(entry.path(), root).string()] = line.str();
    }
    return files;
}

constexpr UINT32 SUCCESS = 0;
// The cast gives the constant the unsigned type of the request's status, so the two compare
// without mixing signs.
const UINT32 DENIED = UINT32(STATUS_ACCESS_DENIED);

// A folder to share, and a private home whose audit log and policy files are the test's own.
class SharedDrive : public ::testing::Test {
protected:
    // Has to run before a DriveDevice is made. The system policy is pointed at a file that is not
    // created, so the machine's own policy cannot change a result.
    void SetUp() override {
        peers::use_home(home_.path());
        rdp::drive::set_system_policy_file(home_.path() / "no-system-policy.toml");
        folder_ = home_.path() / "share";
        fs::create_directories(folder_ / "sub");
        std::ofstream(folder_ / "a.txt") << "hello";
    }
    // Reads the log afresh at each call and returns the refusals oldest first. A log that does not
    // exist gives an empty list.
    std::vector<std::string> refusal_records() {
        std::ifstream audit(home_.path() / "data" / "quintaris" / rdp::drive::AUDIT_FILE_NAME);
        std::vector<std::string> records;
        for (std::string line; std::getline(audit, line);)
            if (line.find(rdp::drive::WRITE_REFUSED) != std::string::npos) records.push_back(line);
        return records;
    }

    peers::TempDir home_;
    fs::path folder_;
};

TEST_F(SharedDrive, AReadOnlyDriveReadsButRefusesEveryChangeAndRecordsIt) {
    DriveDevice drive(folder_, Added::ReadOnly);
    auto [opened, file] = drive.create(u"\\a.txt", GENERIC_READ, FILE_OPEN);
    ASSERT_EQ(opened, SUCCESS);
    // Asks for 5 bytes from offset 0, followed by 20 bytes of padding. The reply starts with a
    // four-byte count, so "hello" is at bytes 4 to 8.
    auto [read_status, read] = drive.send(IRP_MJ_READ, Bytes().u32(5).u64(0).zeros(20), file);
    ASSERT_EQ(read_status, SUCCESS);
    ASSERT_GE(read.size(), 9u);
    EXPECT_EQ(std::string(read.begin() + 4, read.begin() + 9), "hello");
    auto [listed, folder] = drive.create(u"\\sub", GENERIC_READ, FILE_OPEN, FILE_DIRECTORY_FILE);
    EXPECT_EQ(listed, SUCCESS) << "a folder opens for listing";
    const auto before = snapshot(folder_);

    // One forbidden request and a piece of the record it must leave. In the rename row, 14 is the
    // byte length of \b.txt with its terminator; in the last row, 0x12 is recorded in decimal as
    // 18.
    struct Refused {
        const char *what;
        UINT32 major;
        Bytes request;
        const char *recorded;  // the change the audit record names
    };
    const std::u16string name = u"\\new.txt";
    // Inside the record's quotes a backslash is written twice.
    const Refused refused[] = {
        {"write", IRP_MJ_WRITE, Bytes().u32(3).u64(0).zeros(20).u32(0x00787878), "Refused: write"},
        {"rename", IRP_MJ_SET_INFORMATION,
         set_information(FileRenameInformation, Bytes().u8(0).u8(0).u32(14).utf16z(u"\\b.txt")), "rename"},
        {"delete", IRP_MJ_SET_INFORMATION, set_information(FileDispositionInformation, Bytes().u8(1)),
         "delete"},
        {"truncate", IRP_MJ_SET_INFORMATION, set_information(FileEndOfFileInformation, Bytes().u64(0)),
         "change size"},
        {"allocation", IRP_MJ_SET_INFORMATION, set_information(FileAllocationInformation, Bytes().u64(0)),
         "change allocation size"},
        {"times and attributes", IRP_MJ_SET_INFORMATION,
         set_information(FileBasicInformation,
                         Bytes().u64(1).u64(1).u64(1).u64(1).u32(FILE_ATTRIBUTE_READONLY)),
         "change attributes or times"},
        {"volume label", IRP_MJ_SET_VOLUME_INFORMATION,
         Bytes().u32(FileFsLabelInformation).u32(4).zeros(24).u32(0), "change volume information"},
        {"create", IRP_MJ_CREATE, create_request(name, GENERIC_WRITE, FILE_CREATE, 0), R"(create \\new.txt)"},
        {"open or create", IRP_MJ_CREATE, create_request(name, GENERIC_READ, FILE_OPEN_IF, 0), "create"},
        {"open or create an existing file", IRP_MJ_CREATE,
         create_request(u"\\a.txt", GENERIC_READ, FILE_OPEN_IF, 0), R"(create \\a.txt)"},
        {"supersede", IRP_MJ_CREATE, create_request(u"\\a.txt", GENERIC_READ, FILE_SUPERSEDE, 0), "replace"},
        {"overwrite", IRP_MJ_CREATE, create_request(u"\\a.txt", GENERIC_READ, FILE_OVERWRITE, 0),
         "overwrite"},
        {"overwrite or create", IRP_MJ_CREATE, create_request(u"\\a.txt", GENERIC_READ, FILE_OVERWRITE_IF, 0),
         "overwrite"},
        {"open for writing", IRP_MJ_CREATE, create_request(u"\\a.txt", GENERIC_WRITE, FILE_OPEN, 0),
         "open for writing"},
        {"open for appending", IRP_MJ_CREATE, create_request(u"\\a.txt", FILE_APPEND_DATA, FILE_OPEN, 0),
         "open for writing"},
        {"open for changing attributes", IRP_MJ_CREATE,
         create_request(u"\\a.txt", FILE_READ_DATA | FILE_WRITE_ATTRIBUTES, FILE_OPEN, 0),
         "open for writing"},
        {"open with every right", IRP_MJ_CREATE, create_request(u"\\a.txt", GENERIC_ALL, FILE_OPEN, 0),
         "open for writing"},
        {"open for deleting", IRP_MJ_CREATE, create_request(u"\\a.txt", GENERIC_READ | DELETE, FILE_OPEN, 0),
         "open for deleting"},
        {"delete on close", IRP_MJ_CREATE,
         create_request(u"\\a.txt", GENERIC_READ, FILE_OPEN, FILE_DELETE_ON_CLOSE), R"(delete \\a.txt)"},
        {"make a folder", IRP_MJ_CREATE,
         create_request(u"\\made", GENERIC_READ, FILE_CREATE, FILE_DIRECTORY_FILE),
         R"(create folder \\made)"},
        {"make a folder if missing", IRP_MJ_CREATE,
         create_request(u"\\made", GENERIC_READ, FILE_OPEN_IF, FILE_DIRECTORY_FILE), "create folder"},
        {"remove a folder", IRP_MJ_CREATE,
         create_request(u"\\sub", GENERIC_READ, FILE_OPEN, FILE_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE),
         R"(delete \\sub)"},
        {"a create cut short", IRP_MJ_CREATE, Bytes().u32(GENERIC_READ).zeros(8), "malformed create"},
        {"a request of an unknown kind", 0x12, Bytes().zeros(32), "request 18"},
    };
    for (const Refused &request : refused) {
        SCOPED_TRACE(request.what);
        EXPECT_EQ(drive.send(request.major, request.request, file).first, DENIED);
        // Read as soon as the answer is in, so the record has to be written before the request
        // completes.
        const auto records = refusal_records();
        ASSERT_FALSE(records.empty());
        EXPECT_NE(records.back().find(request.recorded), std::string::npos) << records.back();
        EXPECT_NE(records.back().find("label=\"Docs\" path=\"" + folder_.string() + "\" read_only=true"),
                  std::string::npos)
            << records.back();
    }
    // Catches what the loop cannot: two neighbouring rows both expect "overwrite", so a second one
    // that left no record would still match the first one's line.
    EXPECT_EQ(refusal_records().size(), std::size(refused)) << "one record per refusal";

    // Comes after the count, because the refused write below may add a record of its own.
    auto [widest, widest_file] = drive.create(u"\\a.txt", MAXIMUM_ALLOWED, FILE_OPEN);
    EXPECT_EQ(widest, SUCCESS) << "the widest access is narrowed to reading";
    EXPECT_EQ(drive.send(IRP_MJ_WRITE, Bytes().u32(1).u64(0).zeros(20).u8('x'), widest_file).first, DENIED);
    EXPECT_EQ(drive.send(IRP_MJ_CLOSE, Bytes().zeros(32), widest_file).first, SUCCESS);
    EXPECT_EQ(snapshot(folder_), before);
}

TEST_F(SharedDrive, ADriveItsSessionDidNotAddReadWriteRefusesChanges) {
    DriveDevice drive(folder_, Added::BehindTheProgramsBack);
    // Nobody declared the drive read-write, so it must refuse changes while the read below still
    // works.
    EXPECT_EQ(drive.create(u"\\new.txt", GENERIC_WRITE, FILE_CREATE).first, DENIED);
    EXPECT_EQ(drive.create(u"\\a.txt", GENERIC_READ, FILE_OPEN).first, SUCCESS);
    EXPECT_FALSE(fs::exists(folder_ / "new.txt"));
}

TEST_F(SharedDrive, RefusalsAreNotRecordedWhenThePolicyTurnsAuditingOff) {
    fs::create_directories(home_.path() / "config" / "quintaris");
    std::ofstream(home_.path() / "config" / "quintaris" / "policy.toml")
        << "[drive_redirection]\naudit_logging = false\n";
    // Sets the mode explicitly, so it does not depend on the umask of the test run.
    fs::permissions(home_.path() / "config" / "quintaris" / "policy.toml", fs::perms(0644));
    // Stops here if the policy file was not picked up, instead of failing later with a less clear
    // cause.
    ASSERT_FALSE(rdp::drive::load_effective_policy().audit_logging);
    DriveDevice drive(folder_, Added::ReadOnly);
    EXPECT_EQ(drive.create(u"\\new.txt", GENERIC_WRITE, FILE_CREATE).first, DENIED);
    EXPECT_TRUE(refusal_records().empty());
}

TEST_F(SharedDrive, AWritableDriveStaysWritable) {
    DriveDevice drive(folder_, Added::ReadWrite);
    auto [created, file] = drive.create(u"\\new.txt", GENERIC_READ | GENERIC_WRITE, FILE_CREATE);
    ASSERT_EQ(created, SUCCESS);
    // 0x00636261 is sent as 61 62 63 00, and the length of 3 leaves out the zero, so the file
    // holds "abc".
    EXPECT_EQ(drive.send(IRP_MJ_WRITE, Bytes().u32(3).u64(0).zeros(20).u32(0x00636261), file).first, SUCCESS);
    EXPECT_EQ(drive.send(IRP_MJ_CLOSE, Bytes().zeros(32), file).first, SUCCESS);
    EXPECT_EQ(contents(folder_ / "new.txt"), "abc");
    EXPECT_TRUE(refusal_records().empty());
}

}  // namespace
