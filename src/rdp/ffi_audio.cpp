#include "rdp/ffi_audio.h"

#include "rdp/ffi.h"
#include "rdp/session_record.h"

#include <freerdp/addin.h>
#include <freerdp/channels/channels.h>
#include <freerdp/client/audin.h>
#include <freerdp/client/channels.h>
#include <freerdp/client/rdpsnd.h>
#include <freerdp/dvc.h>

#include <atomic>
#include <cstring>

namespace rdp::ffi {
namespace {

// The entries behind the wrappers; the provider resolves the same ones for every session.
std::atomic<PFREERDP_RDPSND_DEVICE_ENTRY> REAL_PLAYBACK_DEVICE{nullptr};
std::atomic<PDVC_PLUGIN_ENTRY> REAL_CAPTURE_CHANNEL{nullptr};

void note_missing(rdpContext *context, MissingAudio device) {
    if (SessionRecord *record = record_of(context)) record->note_missing_audio(device);
}

// The sound channel's PulseAudio device. When it cannot be opened, FreeRDP's silent device
// takes its place: the server's sound is taken at its pace and played nowhere.
UINT VCAPITYPE playback_device_entry(PFREERDP_RDPSND_DEVICE_ENTRY_POINTS points) {
    const auto real = REAL_PLAYBACK_DEVICE.load();
    const UINT status = real ? real(points) : ERROR_INVALID_FUNCTION;
    if (status == CHANNEL_RC_OK || !points) return status;
    ffi_log(spdlog::level::warn, "rdpsnd: no audio output (error %u); the session plays no sound", status);
    note_missing(points->rdpsnd ? freerdp_rdpsnd_get_context(points->rdpsnd) : nullptr, MISSING_PLAYBACK);
    const auto silent = reinterpret_cast<PFREERDP_RDPSND_DEVICE_ENTRY>(
        freerdp_channels_load_static_addin_entry("rdpsnd", "fake", nullptr, 0));
    return silent ? silent(points) : status;
}

// The microphone channel, which fails as a whole when its device cannot be opened. It is then
// left out: the server sees no microphone and the session goes on.
UINT VCAPITYPE capture_channel_entry(IDRDYNVC_ENTRY_POINTS *points) {
    const auto real = REAL_CAPTURE_CHANNEL.load();
    const UINT status = real ? real(points) : ERROR_INVALID_FUNCTION;
    if (status == CHANNEL_RC_OK || !points) return status;
    ffi_log(spdlog::level::warn, "audin: no audio input (error %u); the session has no microphone", status);
    note_missing(points->GetRdpContext ? points->GetRdpContext(points) : nullptr, MISSING_CAPTURE);
    return CHANNEL_RC_OK;
}

}  // namespace

PVIRTUALCHANNELENTRY wrap_audio_entry(const std::string &channel, const char *subsystem, DWORD flags,
                                      PVIRTUALCHANNELENTRY real) {
    if (!real) return real;
    if (channel == "rdpsnd" && subsystem && std::strcmp(subsystem, "pulse") == 0) {
        REAL_PLAYBACK_DEVICE.store(reinterpret_cast<PFREERDP_RDPSND_DEVICE_ENTRY>(real));
        return reinterpret_cast<PVIRTUALCHANNELENTRY>(playback_device_entry);
    }
    if (channel == "audin" && !subsystem && (flags & FREERDP_ADDIN_CHANNEL_DYNAMIC)) {
        REAL_CAPTURE_CHANNEL.store(reinterpret_cast<PDVC_PLUGIN_ENTRY>(real));
        return reinterpret_cast<PVIRTUALCHANNELENTRY>(capture_channel_entry);
    }
    return real;
}

}  // namespace rdp::ffi
