#pragma once

#include <winpr/wtsapi.h>

#include <string>

namespace rdp::ffi {

// Wraps the entries through which the sound and microphone channels open this computer's audio
// service, so that a session whose device cannot be opened goes on without it (and its record
// hears which device is missing) instead of losing its connection. Every other entry is handed
// back as it is.
PVIRTUALCHANNELENTRY wrap_audio_entry(const std::string &channel, const char *subsystem, DWORD flags,
                                      PVIRTUALCHANNELENTRY real);

}  // namespace rdp::ffi
