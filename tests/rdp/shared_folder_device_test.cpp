// Shared folders through the program's drive device, entered the way FreeRDP's device
// redirection finds it, with hand-built device I/O requests as that channel hands them over.
#include "peers/open_watch.h"
#include "peers/process.h"
#include "peers/special_files.h"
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

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The start of each output stream is set aside for the response header. send() skips it and
// complete() strips it, so offsets into a reply count from the first byte after it.
constexpr size_t RESPONSE_HEADER = 16;

// Hands one finished request from the drive device to the waiting send(). An empty result means
// that the request is still outstanding.
struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::pair<UINT32, std::vector<uint8_t>>> result;
};
// Global because the completion callback receives nothing but the request. There is one place for
// a result, so requests must go out one at a time.
Completion COMPLETION;

// Called by the device when a request is done. It copies the status and the reply first, because
// it then frees both streams and the request itself.
UINT complete(IRP *irp) {
    // The stream's position marks the end of the reply. It starts at 16, after the header, so a
    // request that writes nothing gives an empty vector.
    std::vector<uint8_t> output(Stream_Buffer(irp->output) + RESPONSE_HEADER,
                                Stream_Buffer(irp->output) + Stream_GetPosition(irp->output));
    {
        std::lock_guard lock(COMPLETION.mutex);
        COMPLETION.result = {irp->IoStatus, output};
    }
    COMPLETION.done.notify_all();
    Stream_Free(irp->input, TRUE);
    Stream_Free(irp->output, TRUE);
    delete irp;
    return CHANNEL_RC_OK;
}

// Frees a request without publishing a result; a send() waiting for it would run into its time-out
// and throw.
UINT discard(IRP *irp) {
    Stream_Free(irp->input, TRUE);
    Stream_Free(irp->output, TRUE);
    delete irp;
    return CHANNEL_RC_OK;
}

DEVICE *REGISTERED = nullptr;
// Takes the place of the device manager's registration: it only notes the device, and whoever
// entered it has to free it.
UINT capture_device(DEVMAN *, DEVICE *device) {
    REGISTERED = device;
    return CHANNEL_RC_OK;
}

// Builds request payloads field by field. Each call appends and returns the object, so a request
// reads as one chain in the order of its fields.
struct Bytes {
    std::vector<uint8_t> data;
    Bytes &u8(uint8_t v) {
        data.push_back(v);
        return *this;
    }
    Bytes &u32(UINT32 v) {
        // The low byte goes first: 0x00636261 becomes 61 62 63 00, which is "abc" and a zero.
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
    Bytes &utf16z(const std::u16string &text) {
        // Each code unit is written low byte first, and two zero bytes close the string. Callers
        // count that terminator in the length they send.
        for (char16_t c : text) data.insert(data.end(), {uint8_t(c & 0xFF), uint8_t(c >> 8)});
        data.insert(data.end(), {0, 0});
        return *this;
    }
};

// The reverse of Bytes::u32(). It does not check bounds, so the vector must hold at least at + 4
// bytes.
UINT32 le32(const std::vector<uint8_t> &bytes, size_t at) {
    return UINT32(bytes[at]) | UINT32(bytes[at + 1]) << 8 | UINT32(bytes[at + 2]) << 16 |
           UINT32(bytes[at + 3]) << 24;
}

// The fixed part is 32 bytes: access, a 64-bit allocation size, attributes, sharing, disposition,
// options and the path's length, followed by the path.
Bytes create_request(const std::u16string &path, UINT32 access, UINT32 disposition, UINT32 options) {
    Bytes request;
    request.u32(access).u64(0).u32(0).u32(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    // The length is in bytes and includes the terminator: \a.txt has 6 characters, so it is (6 +
    // 1) * 2 = 14.
    request.u32(disposition).u32(options).u32(UINT32((path.size() + 1) * 2)).utf16z(path);
    return request;
}

// A set-information request: the class, the buffer's length, 24 bytes of padding, the buffer.
Bytes set_information(UINT32 information_class, const Bytes &buffer) {
    Bytes request;
    request.u32(information_class).u32(UINT32(buffer.data.size())).zeros(24);
    request.data.insert(request.data.end(), buffer.data.begin(), buffer.data.end());
    return request;
}

// A rename's buffer: ReplaceIfExists, RootDirectory, the name's length and the name.
Bytes rename_to(const std::u16string &name, bool replace) {
    return Bytes().u8(replace ? 1 : 0).u8(0).u32(UINT32((name.size() + 1) * 2)).utf16z(name);
}

// A shared folder's drive device as FreeRDP's device redirection enters and drives it.
class DriveDevice {
public:
    DriveDevice(const fs::path &folder, bool read_only) {
        // The drive is added to the session with its share mode before the device is entered,
        // because enter() looks up "Docs" in that session's settings.
        if (!ffi_add_drive_device(session_.context(), "Docs", folder.c_str(), read_only))
            throw std::runtime_error("drive not added");
        if (enter(session_, devman_) != CHANNEL_RC_OK || !REGISTERED)
            throw std::runtime_error("drive device did not register");
        device_ = REGISTERED;
    }
    // Runs before the members are destroyed, so the device is freed while its session and manager
    // still exist.
    ~DriveDevice() { device_->Free(device_); }

    // Enters the drive device the way FreeRDP 3.10's device redirection asks for it (by name and
    // entry type, no flags) for the session's drive "Docs".
    static UINT enter(UnconnectedSession &session, DEVMAN &devman) {
        // The provider has to be registered first, as it is what lets the lookup below find the
        // program's own drive device.
        ffi_register_bundled_addin_provider();
        auto entry = reinterpret_cast<PDEVICE_SERVICE_ENTRY>(reinterpret_cast<void *>(
            freerdp_load_channel_addin_entry("drive", nullptr, "DeviceServiceEntry", 0)));
        if (!entry) throw std::runtime_error("no drive device entry");
        DEVICE_SERVICE_ENTRY_POINTS points{};
        points.devman = &devman;
        points.RegisterDevice = capture_device;
        // The device is found by name in the settings, whether it was added through the program or
        // put there directly, as one test does.
        points.device = freerdp_device_collection_find(session.settings(), "Docs");
        points.rdpcontext = session.context();
        // Cleared so that a device left from an earlier call cannot pass for one registered by
        // this entry.
        REGISTERED = nullptr;
        return entry(&points);
    }

    // Sends one request and waits for its completion, returning the status and the reply without
    // its header. Throws if none comes within 5 seconds.
    std::pair<UINT32, std::vector<uint8_t>> send(UINT32 major, const Bytes &input, UINT32 file_id = 0,
                                                 UINT32 minor = 0) {
        // Ownership passes to the device with IRPRequest(): complete() or discard() deletes the
        // request, so it must not be touched after that call.
        auto *irp = new IRP{};
        irp->device = device_;
        irp->devman = &devman_;
        irp->FileId = file_id;
        irp->MajorFunction = major;
        irp->MinorFunction = minor;
        // The extra byte keeps the allocation from being empty when there is no payload. The
        // length is set to the real size below, so the device does not see that byte.
        irp->input = Stream_New(nullptr, input.data.size() + 1);
        Stream_Write(irp->input, input.data.data(), input.data.size());
        // Writing moved the position to the end; the device reads from the start.
        Stream_SetPosition(irp->input, 0);
        Stream_SetLength(irp->input, input.data.size());
        irp->output = Stream_New(nullptr, 256);
        // Writing 16 zero bytes also moves the position past the header, to where the device
        // appends its reply.
        Stream_Zero(irp->output, RESPONSE_HEADER);
        irp->Complete = complete;
        irp->Discard = discard;
        {
            std::lock_guard lock(COMPLETION.mutex);
            // The old result has to go before the request is handed over, since the completion may
            // arrive before IRPRequest() has even returned.
            COMPLETION.result.reset();
        }
        device_->IRPRequest(device_, irp);
        std::unique_lock lock(COMPLETION.mutex);
        // The predicate looks at the stored result, so a completion that came before this wait is
        // not missed.
        if (!COMPLETION.done.wait_for(lock, 5s, [] { return COMPLETION.result.has_value(); }))
            throw std::runtime_error("request not completed");
        return *COMPLETION.result;
    }

    // The status and the file id of a create.
    std::pair<UINT32, UINT32> create(const std::u16string &path, UINT32 access, UINT32 disposition,
                                     UINT32 options = FILE_NON_DIRECTORY_FILE) {
        auto [status, output] = send(IRP_MJ_CREATE, create_request(path, access, disposition, options));
        // A create's reply begins with the file id. A refused one may carry less, in which case
        // the id is given as 0.
        return {status, output.size() >= 4 ? le32(output, 0) : 0};
    }

private:
    UnconnectedSession session_;
    DEVMAN devman_{};
    DEVICE *device_ = nullptr;
};

// A file that cannot be opened reads as an empty string, so this does not tell a missing file from
// an empty one.
std::string contents(const fs::path &file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Per path below the folder: kind, permission bits, modification time and contents.
std::map<std::string, std::string> snapshot(const fs::path &root) {
    // The map is ordered by path, so two snapshots compare equal whatever order the directory is
    // read in.
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        struct stat info {};
        // lstat() describes a link itself and not its target. The time is kept to the nanosecond,
        // so even a rewrite with the same contents would show.
        lstat(entry.path().c_str(), &info);
        std::ostringstream line;
        line << info.st_mode << " " << info.st_mtim.tv_sec << "." << info.st_mtim.tv_nsec;
        if (S_ISREG(info.st_mode)) line << " " << contents(entry.path());
        files[fs::relative(entry.path(), root).string()] = line.str();
    }
    return files;
}

constexpr UINT32 SUCCESS = 0;
// The status constant is signed while the requests carry an unsigned one, hence the conversion.
const UINT32 DENIED = UINT32(STATUS_ACCESS_DENIED);

// A folder to share, and a private home whose audit log and policy files are the test's own.
class SharedDrive : public ::testing::Test {
protected:
    void SetUp() override {
        // The home is set before anything loads a policy or writes the audit log, so both stay
        // within this test's folder.
        peers::use_home(home_.path());
        rdp::drive::set_system_policy_file(home_.path() / "no-system-policy.toml");
        folder_ = home_.path() / "share";
        // Each test starts from the same share: a.txt holding "hello" and an empty folder sub.
        fs::create_directories(folder_ / "sub");
        std::ofstream(folder_ / "a.txt") << "hello";
    }
    // Reads the log afresh on each call and keeps the lines that name the event, in file order, so
    // back() is the latest refusal. A log that does not exist yet gives an empty list.
    std::vector<std::string> refusal_records(const char *event = rdp::drive::WRITE_REFUSED) {
        std::ifstream audit(home_.path() / "data" / "quintaris" / rdp::drive::AUDIT_FILE_NAME);
        std::vector<std::string> records;
        for (std::string line; std::getline(audit, line);)
            if (line.find(event) != std::string::npos) records.push_back(line);
        return records;
    }

    peers::TempDir home_;
    fs::path folder_;
};

TEST_F(SharedDrive, AReadOnlyDriveReadsButRefusesEveryChangeAndRecordsIt) {
    DriveDevice drive(folder_, true);
    // This handle stays open for the whole test, and the writes and changes that need an open file
    // are sent to it.
    auto [opened, file] = drive.create(u"\\a.txt", GENERIC_READ, FILE_OPEN);
    ASSERT_EQ(opened, SUCCESS);
    // A read asks for a length and a 64-bit offset, followed by 20 bytes of padding.
    auto [read_status, read] = drive.send(IRP_MJ_READ, Bytes().u32(5).u64(0).zeros(20), file);
    ASSERT_EQ(read_status, SUCCESS);
    ASSERT_GE(read.size(), 9u);
    // The reply carries a 4-byte count before the data, so the five letters are at 4 to 8 and the
    // reply has at least 9 bytes.
    EXPECT_EQ(std::string(read.begin() + 4, read.begin() + 9), "hello");
    auto [listed, folder] = drive.create(u"\\sub", GENERIC_READ, FILE_OPEN, FILE_DIRECTORY_FILE);
    EXPECT_EQ(listed, SUCCESS) << "a folder opens for listing";
    // Taken before the first refused change and compared at the very end. Access times are not
    // part of it, so the reads cannot make it differ.
    const auto before = snapshot(folder_);

    // One attempt to change something, sent as it stands, with a piece of text that must appear in
    // its audit record.
    struct Refused {
        const char *what;
        UINT32 major;
        Bytes request;
        const char *recorded;  // the change the audit record names
    };
    const std::u16string name = u"\\new.txt";
    // Inside the record's quotes a backslash is written twice.
    const Refused refused[] = {
        {"write", IRP_MJ_WRITE, Bytes().u32(3).u64(0).zeros(20).u32(0x00787878), R"(Refused: write \\a.txt)"},
        {"rename", IRP_MJ_SET_INFORMATION,
         set_information(FileRenameInformation, Bytes().u8(0).u8(0).u32(14).utf16z(u"\\b.txt")), "rename"},
        {"delete", IRP_MJ_SET_INFORMATION, set_information(FileDispositionInformation, Bytes().u8(1)),
         R"(delete \\a.txt)"},
        {"truncate", IRP_MJ_SET_INFORMATION, set_information(FileEndOfFileInformation, Bytes().u64(0)),
         R"(change size \\a.txt)"},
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
    // The creates name their own path, so the file id sent along matters only to the writes and
    // the set-information requests.
    for (const Refused &request : refused) {
        SCOPED_TRACE(request.what);
        EXPECT_EQ(drive.send(request.major, request.request, file).first, DENIED);
        const auto records = refusal_records();
        ASSERT_FALSE(records.empty());
        // The newest record must belong to the request just sent. The unknown kind 0x12 appears in
        // decimal, as request 18.
        EXPECT_NE(records.back().find(request.recorded), std::string::npos) << records.back();
        // Besides the change, a record names the drive's label, the shared folder and the share
        // mode.
        EXPECT_NE(records.back().find("label=\"Docs\" path=\"" + folder_.string() + "\" read_only=true"),
                  std::string::npos)
            << records.back();
    }
    // Checked before the further write below, which is refused as well. The loop alone would not
    // notice a request that was recorded twice.
    EXPECT_EQ(refusal_records().size(), std::size(refused)) << "one record per refusal";

    // Asking for the widest access is not itself a change, so the open succeeds; the write through
    // the new handle shows that it grants no more than reading.
    auto [widest, widest_file] = drive.create(u"\\a.txt", MAXIMUM_ALLOWED, FILE_OPEN);
    EXPECT_EQ(widest, SUCCESS) << "the widest access is narrowed to reading";
    EXPECT_EQ(drive.send(IRP_MJ_WRITE, Bytes().u32(1).u64(0).zeros(20).u8('x'), widest_file).first, DENIED);
    EXPECT_EQ(drive.send(IRP_MJ_CLOSE, Bytes().zeros(32), widest_file).first, SUCCESS);
    EXPECT_EQ(snapshot(folder_), before);
}

TEST_F(SharedDrive, ADriveItsSessionDidNotAddIsNotOffered) {
    UnconnectedSession session;
    // The device goes straight into the settings, under the same name and path but without
    // ffi_add_drive_device(). Entering it must fail and register nothing.
    const char *args[] = {"Docs", folder_.c_str(), "Docs"};
    RDPDR_DEVICE *device = freerdp_device_new(RDPDR_DTYP_FILESYSTEM, 3, args);
    ASSERT_TRUE(device && freerdp_device_collection_add(session.settings(), device));
    DEVMAN devman{};
    EXPECT_NE(DriveDevice::enter(session, devman), UINT(CHANNEL_RC_OK));
    EXPECT_EQ(REGISTERED, nullptr);
}

TEST_F(SharedDrive, RefusalsAreNotRecordedWhenThePolicyTurnsAuditingOff) {
    fs::create_directories(home_.path() / "config" / "quintaris");
    // The user's policy lies in the private home and is written before the drive is created.
    std::ofstream(home_.path() / "config" / "quintaris" / "policy.toml")
        << "[drive_redirection]\naudit_logging = false\n";
    // The mode is set explicitly so that it does not depend on the umask of whoever runs the
    // tests.
    fs::permissions(home_.path() / "config" / "quintaris" / "policy.toml", fs::perms(0644));
    // If the policy had not been read, the missing records below would have another cause, so this
    // is settled first.
    ASSERT_FALSE(rdp::drive::load_effective_policy().audit_logging);
    DriveDevice drive(folder_, true);
    // Turning auditing off removes only the record; the change itself is still refused.
    EXPECT_EQ(drive.create(u"\\new.txt", GENERIC_WRITE, FILE_CREATE).first, DENIED);
    EXPECT_TRUE(refusal_records().empty());
}

// The names a listing of a folder of the drive gives, in the order given.
std::vector<std::string> listing(DriveDevice &drive, const std::u16string &folder) {
    auto [opened, id] = drive.create(folder, GENERIC_READ, FILE_OPEN, FILE_DIRECTORY_FILE);
    // A marker in place of a name, so a folder that cannot be opened is not mistaken for an empty
    // one.
    if (opened != SUCCESS) return {"(not opened)"};
    std::vector<std::string> names;
    // Each reply carries one entry. The first query sets the initial flag and so starts the
    // search, the following ones continue it, and any status other than success ends the loop.
    for (bool initial = true;; initial = false) {
        // For the root the folder is empty and the pattern is \*, with a length of (2 + 1) * 2 = 6
        // bytes.
        const std::u16string pattern = folder + u"\\*";
        Bytes request;
        request.u32(FileBothDirectoryInformation).u8(initial ? 1 : 0).u32(UINT32((pattern.size() + 1) * 2));
        // With the 4 + 1 + 4 bytes before it, this padding fills the fixed part up to 32 bytes,
        // where the pattern begins.
        request.zeros(23).utf16z(pattern);
        auto [status, output] = drive.send(IRP_MJ_DIRECTORY_CONTROL, request, id, IRP_MN_QUERY_DIRECTORY);
        if (status != SUCCESS) break;
        // Length, then the entry: the name's length at 60, the name at 4 + 93.
        const size_t length = le32(output, 4 + 60);
        std::string name;
        // Only the low byte of each UTF-16 unit is kept, which is enough for the ASCII names these
        // tests use.
        for (size_t at = 4 + 93; at < 4 + 93 + length; at += 2) name += char(output[at]);
        names.push_back(name);
    }
    // The folder's handle is closed as well, so that repeated listings do not pile up open files.
    drive.send(IRP_MJ_CLOSE, Bytes().zeros(32), id);
    return names;
}

TEST_F(SharedDrive, AReadWriteDriveTakesChangesAndListsItsFolder) {
    DriveDevice drive(folder_, false);
    auto [created, file] = drive.create(u"\\new.txt", GENERIC_READ | GENERIC_WRITE, FILE_CREATE);
    ASSERT_EQ(created, SUCCESS);
    // The payload is the bytes 61 62 63 00 with a length of 3, so "abc" is written and the last
    // zero is not.
    EXPECT_EQ(drive.send(IRP_MJ_WRITE, Bytes().u32(3).u64(0).zeros(20).u32(0x00636261), file).first, SUCCESS);
    // The file is renamed while it is open, and its handle still closes successfully afterwards.
    EXPECT_EQ(drive
                  .send(IRP_MJ_SET_INFORMATION,
                        set_information(FileRenameInformation, rename_to(u"\\sub\\moved.txt", false)), file)
                  .first,
              SUCCESS);
    EXPECT_EQ(drive.send(IRP_MJ_CLOSE, Bytes().zeros(32), file).first, SUCCESS);
    EXPECT_EQ(contents(folder_ / "sub" / "moved.txt"), "abc");
    // FILE_CREATE insists on a new file and must fail on an existing one, while FILE_OPEN fails on
    // a missing one; each has its own status.
    EXPECT_EQ(drive.create(u"\\a.txt", GENERIC_READ, FILE_CREATE).first,
              UINT32(STATUS_OBJECT_NAME_COLLISION));
    EXPECT_EQ(drive.create(u"\\missing.txt", GENERIC_READ, FILE_OPEN).first, UINT32(STATUS_NO_SUCH_FILE));

    auto [made, folder] = drive.create(u"\\made", GENERIC_READ, FILE_CREATE, FILE_DIRECTORY_FILE);
    ASSERT_EQ(made, SUCCESS);
    EXPECT_TRUE(fs::is_directory(folder_ / "made"));
    // The request only marks the folder for deletion; the removal happens when the handle is
    // closed.
    EXPECT_EQ(
        drive.send(IRP_MJ_SET_INFORMATION, set_information(FileDispositionInformation, Bytes().u8(1)), folder)
            .first,
        SUCCESS);
    drive.send(IRP_MJ_CLOSE, Bytes().zeros(32), folder);
    EXPECT_FALSE(fs::exists(folder_ / "made")) << "deleted when closed";
    // The folder sub now holds moved.txt, so marking it for deletion is refused at once and not
    // left until the close.
    auto [sub, sub_id] = drive.create(u"\\sub", GENERIC_READ, FILE_OPEN, FILE_DIRECTORY_FILE);
    ASSERT_EQ(sub, SUCCESS);
    EXPECT_EQ(
        drive.send(IRP_MJ_SET_INFORMATION, set_information(FileDispositionInformation, Bytes().u8(1)), sub_id)
            .first,
        UINT32(STATUS_DIRECTORY_NOT_EMPTY));
    drive.send(IRP_MJ_CLOSE, Bytes().zeros(32), sub_id);

    // An empty path means the root of the share. The names are sorted because a directory has no
    // fixed order, and neither listing includes the dot entries.
    auto names = listing(drive, u"");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub"}));
    EXPECT_EQ(listing(drive, u"\\sub"), std::vector<std::string>{"moved.txt"});
    // The failures above were ordinary file errors and not refusals by the share, so they leave no
    // record.
    EXPECT_TRUE(refusal_records().empty());
}

// A FIFO with a local writer waiting on it, a socket and a device node, each also reached through a
// link inside the folder: whatever the remote side asks of them, none is opened (the writer goes
// on waiting), and each refusal is recorded.
TEST_F(SharedDrive, AFifoSocketOrDeviceIsNeverOpened) {
    // Opening a FIFO for writing blocks until a reader opens it, so a single open for reading by
    // the drive would let this writer go on.
    peers::FifoWriter writer(folder_ / "pipe");
    const peers::UnixListener listener(folder_ / "socket");
    peers::make_null_device(folder_ / "null");
    fs::create_symlink("pipe", folder_ / "link_pipe");
    fs::create_symlink("../null", folder_ / "sub" / "link_null");
    // The writer has to be blocked before the requests begin, or its waiting at the end would
    // prove nothing.
    ASSERT_TRUE(writer.wait_until_waiting()) << "the writer never reached its open";
    // The watches start after the files are set up, so that only what the drive does is counted.
    const peers::OpenWatch pipe_watch(folder_ / "pipe"), null_watch(folder_ / "null");
    // The drive is read-write, so the refusals below are due to the kind of file and not to the
    // share mode.
    DriveDevice drive(folder_, false);

    // One way of asking for a file; each is tried on each of the special paths below.
    struct Request {
        const char *what;
        UINT32 access, disposition, options;
    };
    const Request requests[] = {
        {"look up", FILE_READ_ATTRIBUTES, FILE_OPEN, 0},
        {"read", GENERIC_READ, FILE_OPEN, FILE_NON_DIRECTORY_FILE},
        {"write", GENERIC_WRITE, FILE_OPEN, FILE_NON_DIRECTORY_FILE},
        {"open or create", GENERIC_READ | GENERIC_WRITE, FILE_OPEN_IF, 0},
        {"overwrite", GENERIC_WRITE, FILE_OVERWRITE_IF, 0},
        {"open as a folder", GENERIC_READ, FILE_OPEN, FILE_DIRECTORY_FILE},
        {"delete", GENERIC_READ | DELETE, FILE_OPEN, FILE_DELETE_ON_CLOSE},
    };
    // The record names the path the remote side used, even when that is a link, together with the
    // kind of file it leads to.
    const struct {
        std::u16string path;
        const char *recorded;
    } special[] = {
        {u"\\pipe", R"(\\pipe: a FIFO is never opened)"},
        {u"\\link_pipe", R"(\\link_pipe: a FIFO is never opened)"},
        {u"\\socket", R"(\\socket: a socket is never opened)"},
        {u"\\null", R"(\\null: a character device is never opened)"},
        {u"\\sub\\link_null", R"(\\sub\\link_null: a character device is never opened)"},
    };
    for (const auto &file : special)
        for (const Request &request : requests) {
            SCOPED_TRACE(std::string(file.path.begin(), file.path.end()) + ": " + request.what);
            // Even a lookup of attributes is refused, since the drive would have to open the file
            // to answer it.
            EXPECT_EQ(drive.create(file.path, request.access, request.disposition, request.options).first,
                      DENIED);
            const auto records = refusal_records(rdp::drive::ACCESS_REFUSED);
            ASSERT_FALSE(records.empty());
            EXPECT_NE(records.back().find(file.recorded), std::string::npos) << records.back();
        }
    // 5 paths times 7 requests make 35 refusals, each recorded exactly once.
    EXPECT_EQ(refusal_records(rdp::drive::ACCESS_REFUSED).size(), std::size(special) * std::size(requests));
    EXPECT_TRUE(writer.waiting()) << "the FIFO was opened: its writer went on";
    EXPECT_FALSE(pipe_watch.touched());
    EXPECT_FALSE(null_watch.touched());
    // The requests to overwrite and delete must not have removed anything. symlink_status() looks
    // at the link itself and does not follow it to the pipe.
    for (const char *name : {"pipe", "socket", "null", "link_pipe"})
        EXPECT_TRUE(fs::exists(fs::symlink_status(folder_ / name))) << name;
    auto names = listing(drive, u"");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "link_pipe", "null", "pipe", "socket", "sub"}))
        << "they are listed, as what they are";
}

// A shared folder whose links lead out of it: to a file, a folder, the home directory and the
// program's key, and a second name of the key inside it; and links that stay inside.
class LinksOutOfTheFolder : public SharedDrive, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        // The base creates the share and sets folder_, which the links below are placed in.
        SharedDrive::SetUp();
        const fs::path data = home_.path() / "data" / "quintaris";
        fs::create_directories(data);
        key_ = data / "credentials.key";
        std::ofstream(key_) << KEY_BYTES;
        std::ofstream(home_.path() / "outside.txt") << "outside";
        fs::create_directories(home_.path() / "outside_dir");
        std::ofstream(home_.path() / "outside_dir" / "inner.txt") << "inner";
        // The same outside file is linked once by a relative and once by an absolute target, as
        // the two are resolved differently.
        fs::create_symlink("../outside.txt", folder_ / "link_file");
        fs::create_symlink(home_.path() / "outside.txt", folder_ / "link_absolute");
        fs::create_directory_symlink(home_.path() / "outside_dir", folder_ / "link_dir");
        fs::create_directory_symlink(home_.path(), folder_ / "link_home");
        fs::create_symlink(key_, folder_ / "link_key");
        // A hard link is the file itself under another name. Its path never leaves the folder, so
        // following links cannot reveal it, and the file has to be recognised some other way.
        fs::create_hard_link(key_, folder_ / "key_again");
        fs::create_symlink("a.txt", folder_ / "link_inside");
        // This target climbs with .. but ends inside the share, so the .. alone must not cause a
        // refusal.
        fs::create_symlink("../a.txt", folder_ / "sub" / "link_up");
        // The route goes through /proc, where root is a link to the process's root directory. It
        // ends at a.txt inside the share, yet it leaves the folder on the way and is to be
        // refused.
        fs::create_symlink("/proc/self/root/" + (folder_ / "a.txt").string(), folder_ / "link_magic");
    }

    // A recognisable text, so that the end of the test can search the replies for it.
    static constexpr const char *KEY_BYTES = "0123456789abcdef0123456789ABCDEF";
    fs::path key_;
};

TEST_P(LinksOutOfTheFolder, AreRefusedAndRecordedWhileLinksInsideWork) {
    const bool read_only = GetParam();
    DriveDevice drive(folder_, read_only);
    // Collects the data of every successful read_all(), whichever path it came from.
    std::string every_reply;
    // Opens a path, reads up to 4096 bytes and closes it again. A path that does not open returns
    // the status of the create and no data.
    auto read_all = [&](const std::u16string &path) -> std::pair<UINT32, std::string> {
        auto [opened, id] = drive.create(path, GENERIC_READ, FILE_OPEN, 0);
        if (opened != SUCCESS) return {opened, ""};
        auto [status, output] = drive.send(IRP_MJ_READ, Bytes().u32(4096).u64(0).zeros(20), id);
        drive.send(IRP_MJ_CLOSE, Bytes().zeros(32), id);
        // Skips the 4-byte count in front of the data.
        std::string data(output.begin() + 4, output.end());
        every_reply += data;
        return {status, data};
    };

    struct Case {
        std::u16string path;
        const char *recorded;  // what the audit record says, after the path
    };
    const Case out_of_the_folder[] = {
        {u"\\link_file", "a link leads out of the shared folder"},
        {u"\\link_absolute", "a link leads out of the shared folder"},
        {u"\\link_dir\\inner.txt", "a link leads out of the shared folder"},
        {u"\\link_home\\outside.txt", "a link leads out of the shared folder"},
        {u"\\link_home\\data\\quintaris\\credentials.key", "a link leads out of the shared folder"},
        {u"\\link_key", "a link leads out of the shared folder"},
        {u"\\link_magic", "a link leads out of the shared folder"},
        {u"\\key_again", "the program's data directory is never shared"},
    };
    for (const Case &refused : out_of_the_folder) {
        SCOPED_TRACE(std::string(refused.path.begin(), refused.path.end()));
        EXPECT_EQ(read_all(refused.path).first, DENIED);
        const auto records = refusal_records(rdp::drive::ACCESS_REFUSED);
        ASSERT_FALSE(records.empty());
        EXPECT_NE(records.back().find(refused.recorded), std::string::npos) << records.back();
        EXPECT_NE(records.back().find("path=\"" + folder_.string() + "\""), std::string::npos)
            << records.back();
    }
    // The link is refused as a folder too, not only as part of a longer path.
    EXPECT_EQ(drive.create(u"\\link_dir", GENERIC_READ, FILE_OPEN, FILE_DIRECTORY_FILE).first, DENIED);
    // A .. sent by the remote side makes the name itself invalid, so the answer is a different
    // status from the refusal of a link.
    EXPECT_EQ(drive.create(u"\\..\\outside.txt", GENERIC_READ, FILE_OPEN).first,
              UINT32(STATUS_OBJECT_NAME_INVALID));
    EXPECT_EQ(drive.create(u"\\sub\\..\\..\\outside.txt", GENERIC_READ, FILE_OPEN).first,
              UINT32(STATUS_OBJECT_NAME_INVALID));

    // Links that stay inside are followed and give the contents of a.txt, one of them from a
    // subfolder.
    EXPECT_EQ(read_all(u"\\link_inside"), std::make_pair(SUCCESS, std::string("hello")));
    EXPECT_EQ(read_all(u"\\sub\\link_up"), std::make_pair(SUCCESS, std::string("hello")));

    // Listed: the links (a link out of the folder as itself), never the key's second name.
    auto names = listing(drive, u"");
    std::sort(names.begin(), names.end());
    // key_again is missing from the list, while link_key appears, as a link can be shown without
    // opening what it points to.
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "link_absolute", "link_dir", "link_file", "link_home",
                                               "link_inside", "link_key", "link_magic", "sub"}));

    // A read-only drive would refuse these for being changes, which would say nothing about the
    // links, so they are tried only on the read-write one.
    if (!read_only) {
        // Nothing is made, moved or removed through a link out of the folder.
        EXPECT_EQ(drive.create(u"\\link_dir\\new.txt", GENERIC_WRITE, FILE_CREATE).first, DENIED);
        EXPECT_EQ(drive.create(u"\\link_home\\made", GENERIC_READ, FILE_CREATE, FILE_DIRECTORY_FILE).first,
                  DENIED);
        EXPECT_EQ(
            drive.create(u"\\link_home\\data\\quintaris\\credentials.key", GENERIC_WRITE, FILE_OVERWRITE_IF)
                .first,
            DENIED);
        // Overwriting would empty the key through its second name, so this is refused just like
        // reading it.
        EXPECT_EQ(drive.create(u"\\key_again", GENERIC_WRITE, FILE_OVERWRITE).first, DENIED);
        // The source is an ordinary file opened with the right to delete, so the refusal of the
        // rename below can only concern its destination.
        auto [opened, id] = drive.create(u"\\a.txt", GENERIC_READ | DELETE, FILE_OPEN);
        ASSERT_EQ(opened, SUCCESS);
        EXPECT_EQ(
            drive
                .send(IRP_MJ_SET_INFORMATION,
                      set_information(FileRenameInformation, rename_to(u"\\link_dir\\moved.txt", true)), id)
                .first,
            DENIED);
        drive.send(IRP_MJ_CLOSE, Bytes().zeros(32), id);
        auto [link, link_id] = drive.create(u"\\link_file", GENERIC_READ, FILE_OPEN, FILE_DELETE_ON_CLOSE);
        EXPECT_EQ(link, DENIED) << "a link out of the folder is not even opened to be deleted";
        // The link must still be there, as deleting on close would have removed it.
        EXPECT_TRUE(fs::is_symlink(folder_ / "link_file"));
    }
    // Checked for both share modes: the files outside keep their contents and nothing new has
    // appeared beside them.
    EXPECT_EQ(contents(home_.path() / "outside.txt"), "outside");
    EXPECT_EQ(contents(home_.path() / "outside_dir" / "inner.txt"), "inner");
    EXPECT_FALSE(fs::exists(home_.path() / "outside_dir" / "new.txt"));
    EXPECT_FALSE(fs::exists(home_.path() / "made"));
    EXPECT_EQ(contents(key_), KEY_BYTES);
    // The statuses alone do not show what was sent, so the data of the successful reads is
    // searched for the beginning of the key.
    EXPECT_EQ(every_reply.find("0123456789"), std::string::npos) << "the key's bytes went out";
}

// Runs the whole test once for each share mode and names the runs after it, so that a failure
// tells which mode it came from.
INSTANTIATE_TEST_SUITE_P(BothShareModes, LinksOutOfTheFolder, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "ReadOnly" : "ReadWrite"; });

}  // namespace
