#include "rdp/ffi_drive.h"
#include "rdp/ffi.h"
#include "rdp/session_record.h"

#include <freerdp/channels/rdpdr.h>
#include <freerdp/settings.h>
#include <winpr/nt.h>
#include <winpr/stream.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The drive device's own handlers, kept for every device that was made read-only.
struct WrappedDevice {
    pcIRPRequest irp_request;
    pcFreeDevice free_device;
};

struct Devices {
    std::mutex mutex;
    std::map<DEVICE *, WrappedDevice> entries;
};

Devices &read_only_devices() {
    static Devices READ_ONLY_DEVICES;
    return READ_ONLY_DEVICES;
}

std::atomic<PDEVICE_SERVICE_ENTRY> REAL_DRIVE_ENTRY{nullptr};
thread_local pcRegisterDevice ORIGINAL_REGISTER = nullptr;

constexpr UINT32 WRITE_ACCESS = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                GENERIC_ALL;
constexpr size_t CREATE_REQUEST_FIXED = 32;

UINT32 read_le32(const BYTE *at) {
    return UINT32(at[0]) | UINT32(at[1]) << 8 | UINT32(at[2]) << 16 | UINT32(at[3]) << 24;
}

void write_le32(BYTE *at, UINT32 value) {
    for (int i = 0; i < 4; ++i) at[i] = BYTE(value >> (8 * i));
}

// A create request is allowed only when it opens an existing object for reading; a request
// for the maximum allowed access is narrowed to read access.
bool create_is_read_only(IRP *irp) {
    if (!irp->input || Stream_GetRemainingLength(irp->input) < CREATE_REQUEST_FIXED) return false;
    auto *request = static_cast<BYTE *>(Stream_Pointer(irp->input));
    UINT32 desired_access = read_le32(request);
    UINT32 disposition = read_le32(request + 20);
    UINT32 options = read_le32(request + 24);
    if (desired_access & WRITE_ACCESS) return false;
    if (disposition != FILE_OPEN) return false;
    if (options & FILE_DELETE_ON_CLOSE) return false;
    if (desired_access & MAXIMUM_ALLOWED)
        write_le32(request, (desired_access & ~UINT32(MAXIMUM_ALLOWED)) | GENERIC_READ);
    return true;
}

bool irp_allowed(IRP *irp) {
    switch (irp->MajorFunction) {
        case IRP_MJ_CREATE:
            return create_is_read_only(irp);
        case IRP_MJ_CLOSE:
        case IRP_MJ_READ:
        case IRP_MJ_QUERY_INFORMATION:
        case IRP_MJ_QUERY_VOLUME_INFORMATION:
        case IRP_MJ_DIRECTORY_CONTROL:
        case IRP_MJ_DEVICE_CONTROL:
        case IRP_MJ_LOCK_CONTROL:
            return true;
        default:
            return false;
    }
}

UINT deny(IRP *irp) {
    irp->IoStatus = UINT32(STATUS_ACCESS_DENIED);
    if (irp->output && Stream_EnsureRemainingCapacity(irp->output, 5)) {
        switch (irp->MajorFunction) {
            case IRP_MJ_CREATE:
                Stream_Write_UINT32(irp->output, 0);  // FileId
                Stream_Write_UINT8(irp->output, 0);   // Information
                break;
            case IRP_MJ_WRITE:
            case IRP_MJ_SET_INFORMATION:
                Stream_Write_UINT32(irp->output, 0);  // Length
                Stream_Write_UINT8(irp->output, 0);   // Padding
                break;
            default:
                Stream_Write_UINT32(irp->output, 0);
                break;
        }
    }
    return irp->Complete ? irp->Complete(irp) : CHANNEL_RC_OK;
}

UINT read_only_irp_request(DEVICE *device, IRP *irp) {
    if (!device || !irp) return ERROR_INVALID_PARAMETER;
    pcIRPRequest original = nullptr;
    {
        auto &devices = read_only_devices();
        std::lock_guard lock(devices.mutex);
        auto it = devices.entries.find(device);
        if (it != devices.entries.end()) original = it->second.irp_request;
    }
    if (!original || !irp_allowed(irp)) return deny(irp);
    return original(device, irp);
}

UINT read_only_free(DEVICE *device) {
    pcFreeDevice original = nullptr;
    {
        auto &devices = read_only_devices();
        std::lock_guard lock(devices.mutex);
        auto it = devices.entries.find(device);
        if (it != devices.entries.end()) {
            original = it->second.free_device;
            devices.entries.erase(it);
        }
    }
    return original ? original(device) : CHANNEL_RC_OK;
}

UINT register_read_only_device(DEVMAN *devman, DEVICE *device) {
    if (device) {
        auto &devices = read_only_devices();
        std::lock_guard lock(devices.mutex);
        devices.entries[device] = WrappedDevice{device->IRPRequest, device->Free};
        device->IRPRequest = read_only_irp_request;
        device->Free = read_only_free;
    }
    return ORIGINAL_REGISTER ? ORIGINAL_REGISTER(devman, device) : ERROR_INVALID_PARAMETER;
}

UINT VCAPITYPE drive_entry_wrapper(PDEVICE_SERVICE_ENTRY_POINTS entry_points) {
    auto real = REAL_DRIVE_ENTRY.load();
    if (!real || !entry_points) return ERROR_INVALID_PARAMETER;
    auto *drive = reinterpret_cast<RDPDR_DRIVE *>(entry_points->device);
    const rdp::SessionRecord *session = rdp::record_of(entry_points->rdpcontext);
    const bool read_only = drive && drive->device.Name && drive->Path && session &&
                           session->is_read_only_drive(drive->device.Name, drive->Path);
    if (!read_only) return real(entry_points);
    DEVICE_SERVICE_ENTRY_POINTS wrapped = *entry_points;
    ORIGINAL_REGISTER = entry_points->RegisterDevice;
    wrapped.RegisterDevice = register_read_only_device;
    UINT status = real(&wrapped);
    ORIGINAL_REGISTER = nullptr;
    return status;
}

}  // namespace

namespace rdp::ffi {

PVIRTUALCHANNELENTRY wrap_drive_entry(PVIRTUALCHANNELENTRY real) {
    if (!real) return nullptr;
    REAL_DRIVE_ENTRY.store(reinterpret_cast<PDEVICE_SERVICE_ENTRY>(real));
    return reinterpret_cast<PVIRTUALCHANNELENTRY>(drive_entry_wrapper);
}

}  // namespace rdp::ffi

extern "C" {

void ffi_add_drive_device(rdpContext *context, const char *name, const char *path, BOOL read_only) {
    rdpSettings *settings = context ? context->settings : nullptr;
    if (!settings || !name || !path) return;
    const char *args[] = {name, path, name};
    RDPDR_DEVICE *device = freerdp_device_new(RDPDR_DTYP_FILESYSTEM, 3, args);
    if (!device) {
        ffi_log(spdlog::level::err, "Failed to create drive redirection device for %s", name);
        return;
    }
    if (!freerdp_device_collection_add(settings, device)) {
        freerdp_device_free(device);
        ffi_log(spdlog::level::err, "Failed to create drive redirection device for %s", name);
        return;
    }
    if (read_only) {
        if (rdp::SessionRecord *session = rdp::record_of(context)) session->mark_read_only_drive(name, path);
    }
    ffi_log(spdlog::level::debug, "Registered drive redirection device: %s -> %s", name, path);
}

}  // extern "C"
