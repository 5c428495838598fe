#pragma once

// The binding layer over FreeRDP: flat functions with C linkage, the one place that knows
// FreeRDP's structures. Every function checks its handles and returns 0, FALSE or NULL
// (or does nothing) when one is missing. Diagnostics go to the "rdp::ffi" logger.

#include <freerdp/client/cliprdr.h>
#include <freerdp/client/disp.h>
#include <freerdp/client/rdpgfx.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>
#include <spdlog/common.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

extern "C" {

typedef void (*ffi_pointer_set_fn)(rdpContext *context, const BYTE *rgba, UINT32 width, UINT32 height,
                                   UINT32 hotspot_x, UINT32 hotspot_y);
typedef BOOL (*ffi_pointer_context_fn)(rdpContext *context);
// `pem`: the certificates the server sent, its own first ("" when FreeRDP gave only the fingerprint).
typedef DWORD (*ffi_cert_verify_fn)(const char *host, UINT16 port, const char *subject, const char *issuer,
                                    const char *fingerprint, const char *pem);
typedef BOOL (*ffi_access_token_fn)(freerdp *instance, AccessTokenType token_type, char **token, size_t count,
                                    const char *first, const char *second);
typedef void (*ffi_cliprdr_channel_fn)(rdpContext *context, CliprdrClientContext *cliprdr);
typedef void (*ffi_disp_channel_fn)(rdpContext *context, DispClientContext *disp);
typedef void (*ffi_gfx_channel_fn)(rdpContext *context, RdpgfxClientContext *gfx);

// Hooks of one instance or context.
// Reports the server's traffic of the context's connections, and its heartbeats, to its session
// record.
void ffi_watch_server_traffic(rdpContext *context);
void ffi_watch_server_heartbeat(freerdp *instance);
// Whether the connected server redraws parts of its screen on request, outside the graphics
// pipeline; if it does, asks it (for the `nth` time) to redraw a small part, which it answers
// with pixels.
BOOL ffi_server_can_be_asked(rdpContext *context);
BOOL ffi_ask_server_to_answer(rdpContext *context, UINT32 nth);
void ffi_set_preconnect_cb(freerdp *instance, pConnectCallback callback);
void ffi_set_postconnect_cb(freerdp *instance, pConnectCallback callback);
void ffi_set_postdisconnect_cb(freerdp *instance, pPostDisconnect callback);
void ffi_set_load_channels_cb(freerdp *instance, pConnectCallback callback);
void ffi_register_certificate_callbacks(freerdp *instance);
void ffi_register_aad_callback(freerdp *instance);
void ffi_set_paint_cbs(rdpContext *context, pBeginPaint begin, pEndPaint end);
void ffi_register_desktop_resize(rdpContext *context);
void ffi_register_pointer(rdpContext *context);

// Process-wide slots (last setter wins).
void ffi_set_pointer_set_cb(ffi_pointer_set_fn callback);
void ffi_set_pointer_null_cb(ffi_pointer_context_fn callback);
void ffi_set_pointer_default_cb(ffi_pointer_context_fn callback);
void ffi_set_app_cert_verify_cb(ffi_cert_verify_fn callback);
void ffi_set_app_access_token_cb(ffi_access_token_fn callback);
void ffi_set_cliprdr_connected_cb(ffi_cliprdr_channel_fn callback);
void ffi_set_cliprdr_disconnected_cb(ffi_cliprdr_channel_fn callback);
void ffi_set_disp_connected_cb(ffi_disp_channel_fn callback);
void ffi_set_gfx_connected_cb(ffi_gfx_channel_fn callback);

// Whether FreeRDP's H.264 decoder can be created here.
BOOL ffi_can_decode_gfx_h264(void);

// Input.
BOOL ffi_send_mouse_event(freerdp *instance, UINT16 flags, UINT16 x, UINT16 y);
BOOL ffi_send_keyboard_event(freerdp *instance, BOOL down, UINT32 rdp_scancode);
BOOL ffi_send_unicode_keyboard_event(freerdp *instance, UINT16 flags, UINT16 code);
BOOL ffi_send_synchronize_event(freerdp *instance, UINT32 flags);

// Waits at most `timeout_ms` for any of the session's event handles or the readable descriptor
// `wake_fd`.
void ffi_wait_for_session_events(rdpContext *context, int wake_fd, DWORD timeout_ms);

// Channel connect and disconnect events.
void ffi_subscribe_channel_connected(rdpContext *context);
void ffi_subscribe_channel_disconnected(rdpContext *context);
// Each reactivation after the first tells the session's layout pacer that the server is changing
// the desktop.
void ffi_subscribe_reactivations(rdpContext *context);
// Ends the channel and reactivation subscriptions.
void ffi_unsubscribe_session_events(rdpContext *context);

// Display control: one primary monitor, each side clamped to 200..8192 and made even.
UINT ffi_disp_send_monitor_layout(DispClientContext *disp, UINT32 width, UINT32 height);

// Clipboard channel.
void ffi_add_cliprdr_channel(rdpSettings *settings);
UINT ffi_cliprdr_set_callbacks(CliprdrClientContext *cliprdr, pcCliprdrMonitorReady monitor_ready,
                               pcCliprdrServerFormatList format_list,
                               pcCliprdrServerFormatDataRequest data_request,
                               pcCliprdrServerFormatDataResponse data_response);
UINT ffi_cliprdr_send_capabilities(CliprdrClientContext *cliprdr, UINT32 general_flags);
UINT ffi_cliprdr_send_format_list(CliprdrClientContext *cliprdr, const CLIPRDR_FORMAT *formats, UINT32 count);
UINT ffi_cliprdr_send_format_list_response(CliprdrClientContext *cliprdr, UINT16 msg_flags);
UINT ffi_cliprdr_send_data_request(CliprdrClientContext *cliprdr, UINT32 format_id);
UINT ffi_cliprdr_send_data_response(CliprdrClientContext *cliprdr, const BYTE *data, UINT32 length,
                                    UINT16 msg_flags);

// Adds a redirected drive to the session of the context, served by the program's own drive
// device: every path stays beneath the folder. A read-only drive answers every request that would
// change its folder (a create that is not a plain open for reading, write, set information, set
// volume information) with STATUS_ACCESS_DENIED and records it in the audit log. False when
// FreeRDP did not take the drive.
BOOL ffi_add_drive_device(rdpContext *context, const char *name, const char *path, BOOL read_only);

// Channel add-ins.
BOOL ffi_set_addin_path(const char *path);
void ffi_register_bundled_addin_provider(void);
PVIRTUALCHANNELENTRY ffi_addin_provider(LPCSTR name, LPCSTR subsystem, LPCSTR type, DWORD flags);
int ffi_load_bundled_channels(rdpContext *context);

// Logs one printf-formatted line at `level` through the "rdp::ffi" logger.
void ffi_log(spdlog::level::level_enum level, const char *format, ...) __attribute__((format(printf, 2, 3)));

}  // extern "C"

namespace rdp::ffi {

// Hands the add-in directory to the binding layer and registers the provider with FreeRDP as it
// loads (at once when it already is). The bytes are read as UTF-8 (invalid sequences replaced); a
// path with a zero byte is ignored.
void init_bundled_addins(const std::string &path_bytes);

// Base file names and entry-point names the provider forms for a request.
std::string addin_base_name(const std::string &channel, const char *subsystem, const char *type);
std::string addin_entry_name(const std::string &channel, const char *subsystem, const char *type,
                             DWORD flags);
std::string addin_channel_alias(const std::string &name);

// The audio latency argument in milliseconds from QUINTARIS_RDPSND_LATENCY.
int rdpsnd_latency_ms();

// FreeRDP reads nothing more of a connection once a write to it failed. This reads on, on the
// connection's `socket`, what the server had sent: each whole PDU is handed to `take` until it
// returns false, the server's side ends, or nothing more arrives within `limit`.
void read_pdus_after_failed_write(rdpContext *context, int socket, std::chrono::milliseconds limit,
                                  const std::function<bool(std::span<const uint8_t>)> &take);

}  // namespace rdp::ffi
