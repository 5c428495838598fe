// A redirected drive added read-only, driven through FreeRDP's own drive device with hand-built
// device I/O requests, as the device-redirection channel hands them over.
#include "peers/process.h"
#include "rdp/client.h"
#include "rdp/ffi.h"
#include "unconnected_session.h"

#include <freerdp/addin.h>
#include <freerdp/channels/rdpdr.h>
#include <freerdp/settings.h>
#include <gtest/gtest.h>
#include <winpr/nt.h>
#include <winpr/stream.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr size_t RESPONSE_HEADER = 16;

struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::pair<UINT32, std::vector<uint8_t>>> result;
};
Completion COMPLETION;

UINT complete(IRP *irp) {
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

UINT discard(IRP *irp) {
    Stream_Free(irp->input, TRUE);
    Stream_Free(irp->output, TRUE);
    delete irp;
    return CHANNEL_RC_OK;
}

DEVICE *REGISTERED = nullptr;
UINT capture_device(DEVMAN *, DEVICE *device) {
    REGISTERED = device;
    return CHANNEL_RC_OK;
}

struct Bytes {
    std::vector<uint8_t> data;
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
    Bytes &utf16z(const std::u16string &text) {
        for (char16_t c : text) data.insert(data.end(), {uint8_t(c & 0xFF), uint8_t(c >> 8)});
        data.insert(data.end(), {0, 0});
        return *this;
    }
};

UINT32 le32(const std::vector<uint8_t> &bytes, size_t at) {
    return UINT32(bytes[at]) | UINT32(bytes[at + 1]) << 8 | UINT32(bytes[at + 2]) << 16 |
           UINT32(bytes[at + 3]) << 24;
}

class DriveDevice {
public:
    DriveDevice(const fs::path &folder, bool read_only) {
        settings_ = session_.settings();
        devman_.id_sequence = 1;  // file ids start at 1, as the channel numbers them
        ffi_add_drive_device(session_.context(), "Docs", folder.c_str(), read_only);
        auto entry = reinterpret_cast<PDEVICE_SERVICE_ENTRY>(reinterpret_cast<void *>(
            ffi_addin_provider("drive", nullptr, "DeviceServiceEntry", FREERDP_ADDIN_CHANNEL_DEVICE)));
        if (!entry) throw std::runtime_error("no drive device entry");
        DEVICE_SERVICE_ENTRY_POINTS points{};
        points.devman = &devman_;
        points.RegisterDevice = capture_device;
        points.device = freerdp_device_collection_find(settings_, "Docs");
        points.rdpcontext = session_.context();
        REGISTERED = nullptr;
        if (entry(&points) != CHANNEL_RC_OK || !REGISTERED)
            throw std::runtime_error("drive device did not register");
        device_ = REGISTERED;
    }
    ~DriveDevice() { device_->Free(device_); }

    std::pair<UINT32, std::vector<uint8_t>> send(UINT32 major, const Bytes &input, UINT32 file_id = 0) {
        auto *irp = new IRP{};
        irp->device = device_;
        irp->devman = &devman_;
        irp->FileId = file_id;
        irp->MajorFunction = major;
        irp->input = Stream_New(nullptr, input.data.size() + 1);
        Stream_Write(irp->input, input.data.data(), input.data.size());
        Stream_SetPosition(irp->input, 0);
        Stream_SetLength(irp->input, input.data.size());
        irp->output = Stream_New(nullptr, 256);
        Stream_Zero(irp->output, RESPONSE_HEADER);
        irp->Complete = complete;
        irp->Discard = discard;
        {
            std::lock_guard lock(COMPLETION.mutex);
            COMPLETION.result.reset();
        }
        device_->IRPRequest(device_, irp);
        std::unique_lock lock(COMPLETION.mutex);
        if (!COMPLETION.done.wait_for(lock, 5s, [] { return COMPLETION.result.has_value(); }))
            throw std::runtime_error("request not completed");
        return *COMPLETION.result;
    }

    std::pair<UINT32, UINT32> create(const std::u16string &path, UINT32 access, UINT32 disposition,
                                     UINT32 options = FILE_NON_DIRECTORY_FILE) {
        Bytes request;
        request.u32(access).u64(0).u32(0).u32(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        request.u32(disposition).u32(options).u32(UINT32((path.size() + 1) * 2)).utf16z(path);
        auto [status, output] = send(IRP_MJ_CREATE, request);
        return {status, output.size() >= 4 ? le32(output, 0) : 0};
    }

private:
    UnconnectedSession session_;
    rdpSettings *settings_ = nullptr;
    DEVMAN devman_{};
    DEVICE *device_ = nullptr;
};

std::string contents(const fs::path &file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

constexpr UINT32 SUCCESS = 0;
const UINT32 DENIED = UINT32(STATUS_ACCESS_DENIED);

TEST(ReadOnlyDrive, RemoteSideCanReadButNotChangeAnything) {
    peers::TempDir folder;
    std::ofstream(folder.path() / "a.txt") << "hello";
    DriveDevice drive(folder.path(), true);

    auto [opened, file] = drive.create(u"\\a.txt", GENERIC_READ, FILE_OPEN);
    ASSERT_EQ(opened, SUCCESS);
    auto [read_status, read] = drive.send(IRP_MJ_READ, Bytes().u32(5).u64(0).zeros(20), file);
    ASSERT_EQ(read_status, SUCCESS);
    ASSERT_GE(read.size(), 9u);
    EXPECT_EQ(std::string(read.begin() + 4, read.begin() + 9), "hello");

    EXPECT_EQ(drive.send(IRP_MJ_WRITE, Bytes().u32(3).u64(0).zeros(20).u32(0x00787878), file).first, DENIED);
    Bytes rename;
    rename.u32(FileRenameInformation).u32(0).zeros(24);
    EXPECT_EQ(drive.send(IRP_MJ_SET_INFORMATION, rename, file).first, DENIED);
    Bytes remove;
    remove.u32(FileDispositionInformation).u32(1).zeros(24).data.push_back(1);
    EXPECT_EQ(drive.send(IRP_MJ_SET_INFORMATION, remove, file).first, DENIED);

    EXPECT_EQ(drive.create(u"\\new.txt", GENERIC_WRITE, FILE_CREATE).first, DENIED);
    EXPECT_EQ(drive.create(u"\\new.txt", GENERIC_READ, FILE_OPEN_IF).first, DENIED);
    EXPECT_EQ(drive.create(u"\\a.txt", GENERIC_READ | DELETE, FILE_OPEN).first, DENIED);
    EXPECT_EQ(drive.create(u"\\a.txt", GENERIC_READ, FILE_OVERWRITE).first, DENIED);
    EXPECT_EQ(drive.create(u"\\a.txt", GENERIC_READ, FILE_OPEN, FILE_DELETE_ON_CLOSE).first, DENIED);
    EXPECT_EQ(drive.create(u"\\sub", GENERIC_READ, FILE_CREATE, FILE_DIRECTORY_FILE).first, DENIED);
    EXPECT_EQ(drive.create(u"\\a.txt", MAXIMUM_ALLOWED, FILE_OPEN).first, SUCCESS)
        << "the widest access is narrowed to reading";

    EXPECT_EQ(contents(folder.path() / "a.txt"), "hello");
    EXPECT_FALSE(fs::exists(folder.path() / "new.txt"));
    EXPECT_FALSE(fs::exists(folder.path() / "sub"));
}

TEST(ReadOnlyDrive, AWritableDriveStaysWritable) {
    peers::TempDir folder;
    DriveDevice drive(folder.path(), false);
    auto [created, file] = drive.create(u"\\new.txt", GENERIC_READ | GENERIC_WRITE, FILE_CREATE);
    ASSERT_EQ(created, SUCCESS);
    EXPECT_EQ(drive.send(IRP_MJ_WRITE, Bytes().u32(3).u64(0).zeros(20).u32(0x00636261), file).first, SUCCESS);
    EXPECT_EQ(drive.send(IRP_MJ_CLOSE, Bytes().zeros(32), file).first, SUCCESS);
    EXPECT_EQ(contents(folder.path() / "new.txt"), "abc");
}

}  // namespace
