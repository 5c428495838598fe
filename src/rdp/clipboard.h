#pragma once

#include "common/result.h"
#include "rdp/session_record.h"

#include <freerdp/client/cliprdr.h>
#include <freerdp/freerdp.h>
#include <winpr/user.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Plain text kept in step between the desktop clipboard and the remote session over the
// clipboard virtual channel. Only CF_UNICODETEXT and CF_TEXT travel.
namespace rdp::clipboard {

inline constexpr uint32_t CF_TEXT_ID = CF_TEXT;
inline constexpr uint32_t CF_UNICODETEXT_ID = CF_UNICODETEXT;
inline constexpr uint32_t GENERAL_FLAGS = CB_USE_LONG_FORMAT_NAMES;
inline constexpr uint32_t MAX_EXAMINED_FORMATS = 1024;
inline constexpr uint64_t MAX_SERVER_PAYLOAD = 268'435'456;
inline constexpr uint64_t MAX_CLIENT_PAYLOAD = 4'294'967'294;
// The largest local text that is sent, in UTF-8 bytes: as large as a server text that is taken.
inline constexpr size_t MAX_LOCAL_TEXT = MAX_SERVER_PAYLOAD;
inline constexpr std::chrono::milliseconds POLL_INTERVAL{500};

// A clipboard text, shared rather than copied: texts may be hundreds of megabytes.
using SharedText = std::shared_ptr<const std::string>;

// How long a data request of the server waits for a text that the desktop is still reading
// from the program it was copied in.
inline constexpr std::chrono::milliseconds DESKTOP_READ_WAIT{10'000};

// One handle on the desktop clipboard. The UI side provides it (the desktop clipboard lives
// on the UI thread); the engine calls it from channel and monitor threads.
class DesktopClipboard {
public:
    virtual ~DesktopClipboard() = default;
    // The clipboard's text, null when it holds no text. While a text copied in another program
    // is still being read, waits for it up to `wait` and then fails: an older text is never
    // given once a newer one was copied.
    virtual common::Result<SharedText> read_text(std::chrono::milliseconds wait) = 0;
    virtual common::Result<void> write_text(SharedText text) = 0;
};

using ClipboardOpener = std::function<common::Result<std::unique_ptr<DesktopClipboard>>()>;

// Installs how clipboard handles are opened; without one every open fails and clipboard
// synchronisation is off (the server is still answered).
void set_clipboard_opener(ClipboardOpener opener);

// FreeRDP callbacks.
void app_cliprdr_connected(rdpContext *context, CliprdrClientContext *cliprdr);
void app_cliprdr_disconnected(rdpContext *context, CliprdrClientContext *cliprdr);
UINT app_cliprdr_monitor_ready(CliprdrClientContext *cliprdr, const CLIPRDR_MONITOR_READY *ready);
UINT app_cliprdr_server_format_list(CliprdrClientContext *cliprdr, const CLIPRDR_FORMAT_LIST *list);
UINT app_cliprdr_server_format_data_request(CliprdrClientContext *cliprdr,
                                            const CLIPRDR_FORMAT_DATA_REQUEST *request);
UINT app_cliprdr_server_format_data_response(CliprdrClientContext *cliprdr,
                                             const CLIPRDR_FORMAT_DATA_RESPONSE *response);

// Stops the monitor of one of the session's channels; true when there was one.
bool deactivate_monitor_state(SessionRecord &session, CliprdrClientContext *cliprdr);
// Session end: stops every monitor of the session, releases its current channel's state and
// forgets that channel.
void deactivate_all_clipboard(SessionRecord &session);

// Sends the one-format text announcement on a channel (session thread).
UINT announce_text(CliprdrClientContext *cliprdr);

// The text format to request from a server list: CF_UNICODETEXT, else CF_TEXT, among the
// first 1024 formats.
std::optional<uint32_t> choose_text_format(const CLIPRDR_FORMAT *formats, uint32_t count);
// Server bytes of a format as UTF-8 text; none when malformed.
std::optional<std::string> decode_server_text(uint32_t format, std::span<const uint8_t> data);
// Local UTF-8 text as the payload of a format, terminator included.
std::vector<uint8_t> encode_for_server(uint32_t format, const std::string &text);

}  // namespace rdp::clipboard
