#include "rdp/ffi_drive.h"
#include "rdp/drive/audit.h"
#include "rdp/ffi.h"
#include "rdp/read_only_requests.h"
#include "rdp/session_record.h"

#include <freerdp/addin.h>
#include <freerdp/channels/rdpdr.h>
#include <freerdp/settings.h>
#include <winpr/nt.h>
#include <winpr/stream.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

// A drive device that refuses every change: its own handlers, and the label and folder that
// its refusals are recorded with.
struct GuardedDevice {
    pcIRPRequest irp_request;
    pcFreeDevice free_device;
    std::string label;
    std::string path;
};

struct GuardedDevices {
    std::mutex mutex;
    std::map<DEVICE *, std::shared_ptr<const GuardedDevice>> entries;
};

GuardedDevices &guarded_devices() {
    static GuardedDevices GUARDED_DEVICES;
    return GUARDED_DEVICES;
}

std::shared_ptr<const GuardedDevice> guard_of(DEVICE *device) {
    auto &devices = guarded_devices();
    std::lock_guard lock(devices.mutex);
    auto it = devices.entries.find(device);
    return it == devices.entries.end() ? nullptr : it->second;
}

std::atomic<PDEVICE_SERVICE_ENTRY> REAL_DRIVE_ENTRY{nullptr};

// The drive being entered on this thread: where devman registers its devices, and their names.
struct Registration {
    pcRegisterDevice register_device;
    std::string label;
    std::string path;
};
thread_local const Registration *REGISTRATION = nullptr;

// Completes the request with STATUS_ACCESS_DENIED and the empty reply of its kind.
UINT refuse(IRP *irp) {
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

UINT guarded_irp_request(DEVICE *device, IRP *irp) {
    if (!device || !irp) return ERROR_INVALID_PARAMETER;
    const auto guard = guard_of(device);
    if (!guard) return refuse(irp);
    if (auto change = rdp::ffi::change_requested(*irp)) {
        ffi_log(spdlog::level::info, "Read-only shared folder %s: refused %s", guard->label.c_str(),
                change->c_str());
        rdp::drive::log_refused_change(guard->label, guard->path, *change);
        return refuse(irp);
    }
    return guard->irp_request(device, irp);
}

UINT guarded_free(DEVICE *device) {
    std::shared_ptr<const GuardedDevice> guard;
    {
        auto &devices = guarded_devices();
        std::lock_guard lock(devices.mutex);
        auto it = devices.entries.find(device);
        if (it == devices.entries.end()) return CHANNEL_RC_OK;
        guard = it->second;
        devices.entries.erase(it);
    }
    return guard->free_device ? guard->free_device(device) : CHANNEL_RC_OK;
}

// Puts the guard in front of a device before devman takes it; a device that cannot be guarded
// is not registered.
UINT register_guarded_device(DEVMAN *devman, DEVICE *device) {
    const Registration *registration = REGISTRATION;
    if (!registration || !device || !device->IRPRequest) return ERROR_INVALID_PARAMETER;
    std::shared_ptr<const GuardedDevice> guard;
    try {
        guard = std::make_shared<const GuardedDevice>(
            GuardedDevice{device->IRPRequest, device->Free, registration->label, registration->path});
        auto &devices = guarded_devices();
        std::lock_guard lock(devices.mutex);
        devices.entries[device] = guard;
    } catch (...) {
        return CHANNEL_RC_NO_MEMORY;
    }
    device->IRPRequest = guarded_irp_request;
    device->Free = guarded_free;
    const UINT status = registration->register_device(devman, device);
    if (status != CHANNEL_RC_OK) {
        device->IRPRequest = guard->irp_request;
        device->Free = guard->free_device;
        auto &devices = guarded_devices();
        std::lock_guard lock(devices.mutex);
        devices.entries.erase(device);
    }
    return status;
}

UINT VCAPITYPE guarded_drive_entry(PDEVICE_SERVICE_ENTRY_POINTS entry_points) {
    if (!entry_points || !entry_points->RegisterDevice) return ERROR_INVALID_PARAMETER;
    const PDEVICE_SERVICE_ENTRY real = REAL_DRIVE_ENTRY.load();
    if (!real) {
        ffi_log(spdlog::level::err, "No drive device module is available: the shared folder is not offered");
        return ERROR_INVALID_FUNCTION;
    }
    const RDPDR_DEVICE *device = entry_points->device;
    const auto *drive = device && device->Type == RDPDR_DTYP_FILESYSTEM
                            ? reinterpret_cast<const RDPDR_DRIVE *>(device)
                            : nullptr;
    const char *label = drive && drive->device.Name ? drive->device.Name : "";
    const char *path = drive && drive->Path ? drive->Path : "";
    const rdp::SessionRecord *session = rdp::record_of(entry_points->rdpcontext);
    if (drive && session && session->is_writable_drive(label, path)) return real(entry_points);
    try {
        const Registration registration{entry_points->RegisterDevice, label, path};
        DEVICE_SERVICE_ENTRY_POINTS guarded = *entry_points;
        guarded.RegisterDevice = register_guarded_device;
        REGISTRATION = &registration;
        const UINT status = real(&guarded);
        REGISTRATION = nullptr;
        return status;
    } catch (...) {
        REGISTRATION = nullptr;
        return CHANNEL_RC_NO_MEMORY;
    }
}

}  // namespace

namespace rdp::ffi {

PVIRTUALCHANNELENTRY drive_entry_guard(PVIRTUALCHANNELENTRY real) {
    if (real) REAL_DRIVE_ENTRY.store(reinterpret_cast<PDEVICE_SERVICE_ENTRY>(real));
    return reinterpret_cast<PVIRTUALCHANNELENTRY>(guarded_drive_entry);
}

bool drive_guard_in_place() {
    const auto guard = reinterpret_cast<PVIRTUALCHANNELENTRY>(guarded_drive_entry);
    return freerdp_load_channel_addin_entry("drive", nullptr, "DeviceServiceEntry", 0) == guard &&
           freerdp_load_channel_addin_entry("drive", nullptr, "DeviceServiceEntry",
                                            FREERDP_ADDIN_CHANNEL_DEVICE) == guard &&
           REAL_DRIVE_ENTRY.load() != nullptr;
}

}  // namespace rdp::ffi

extern "C" {

BOOL ffi_add_drive_device(rdpContext *context, const char *name, const char *path, BOOL read_only) {
    rdpSettings *settings = context ? context->settings : nullptr;
    rdp::SessionRecord *session = rdp::record_of(context);
    if (!settings || !session || !name || !path) return FALSE;
    const char *args[] = {name, path, name};
    RDPDR_DEVICE *device = freerdp_device_new(RDPDR_DTYP_FILESYSTEM, 3, args);
    if (!device || !freerdp_device_collection_add(settings, device)) {
        freerdp_device_free(device);
        ffi_log(spdlog::level::err, "Failed to create drive redirection device for %s", name);
        return FALSE;
    }
    if (!read_only) session->mark_writable_drive(name, path);
    ffi_log(spdlog::level::debug, "Registered drive redirection device: %s -> %s", name, path);
    return TRUE;
}

}  // extern "C"
