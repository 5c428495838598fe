/*
 * Puts the program's own drive device behind FreeRDP's drive entry and notes which folders a
 * session shares. ffi_add_drive_device enters a folder both in FreeRDP's device collection and in
 * the session record; when FreeRDP calls the entry, register_session_drive does the work. The
 * check in shared_folder_entry_in_place asks FreeRDP itself, so it can succeed only after the
 * add-in provider is registered.
 */
#include "rdp/ffi_drive.h"
#include "rdp/drive/device.h"
#include "rdp/ffi.h"
#include "rdp/session_record.h"

#include <freerdp/addin.h>
#include <freerdp/channels/rdpdr.h>
#include <freerdp/settings.h>

namespace {

// The drive device entry FreeRDP calls.
UINT VCAPITYPE shared_folder_device_entry(PDEVICE_SERVICE_ENTRY_POINTS entry_points) {
    if (!entry_points || !entry_points->RegisterDevice) return ERROR_INVALID_PARAMETER;
    try {
        return rdp::drive::register_session_drive(*entry_points);
    } catch (...) {
        // An exception must not unwind into FreeRDP's C code, so each one becomes an error code.
        return CHANNEL_RC_NO_MEMORY;
    }
}

}  // namespace

namespace rdp::ffi {

PVIRTUALCHANNELENTRY shared_folder_entry() {
    return reinterpret_cast<PVIRTUALCHANNELENTRY>(shared_folder_device_entry);
}

bool shared_folder_entry_in_place() {
    const PVIRTUALCHANNELENTRY ours = shared_folder_entry();
    return freerdp_load_channel_addin_entry("drive", nullptr, "DeviceServiceEntry", 0) == ours &&
           freerdp_load_channel_addin_entry("drive", nullptr, "DeviceServiceEntry",
                                            FREERDP_ADDIN_CHANNEL_DEVICE) == ours;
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
        // Once added, the device belongs to the settings, so it is freed only on failure.
        freerdp_device_free(device);
        ffi_log(spdlog::level::err, "Failed to create drive redirection device for %s", name);
        return FALSE;
    }
    session->add_shared_drive(name, path, read_only);
    ffi_log(spdlog::level::debug, "Registered drive redirection device: %s -> %s", name, path);
    return TRUE;
}

}  // extern "C"
