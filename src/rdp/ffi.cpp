/*
 * Puts hooks of its own into FreeRDP's instance and context structures, and offers flat C
 * functions through which the rest of the program acts on a session. The transport hooks keep
 * FreeRDP's functions in process-wide atomics, call through to them and report to the ServerWatch
 * of the session's record. Certificate and token questions go to callbacks held in the slots, also
 * process-wide, which therefore have to be set before FreeRDP asks. ffi_watch_server_traffic has
 * to run before read_pdus_after_failed_write can do anything, because it fills in the read
 * function used there.
 */
#include "rdp/ffi.h"

#include "common/log.h"
#include "rdp/bitmap_planar.h"
#include "rdp/ffi_slots.h"
#include "rdp/session_record.h"

#include <freerdp/codec/h264.h>
#include <freerdp/crypto/certificate.h>
#include <freerdp/input.h>
#include <freerdp/scancode.h>
#include <freerdp/transport_io.h>
#include <winpr/synch.h>

#include <poll.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace rdp::ffi::slots {
// Each slot starts out null and may be changed from any thread. A user loads the pointer once into
// a local and then tests and calls that copy, so a setter running in between cannot turn it null.
std::atomic<ffi_pointer_set_fn> POINTER_SET{nullptr};
std::atomic<ffi_pointer_context_fn> POINTER_NULL{nullptr};
std::atomic<ffi_pointer_context_fn> POINTER_DEFAULT{nullptr};
std::atomic<ffi_cert_verify_fn> CERT_VERIFY{nullptr};
std::atomic<ffi_access_token_fn> ACCESS_TOKEN{nullptr};
std::atomic<ffi_cliprdr_channel_fn> CLIPRDR_CONNECTED{nullptr};
std::atomic<ffi_cliprdr_channel_fn> CLIPRDR_DISCONNECTED{nullptr};
std::atomic<ffi_disp_channel_fn> DISP_CONNECTED{nullptr};
std::atomic<ffi_gfx_channel_fn> GFX_CONNECTED{nullptr};
}  // namespace rdp::ffi::slots

namespace {

using namespace rdp::ffi;
using rdp::record_of;
using rdp::ServerWatch;
using rdp::SessionRecord;
using rdp::UserWait;

// Lets the callbacks take their strings without null checks, and keeps std::string from being
// built from a null pointer, which is undefined.
const char *or_empty(const char *text) { return text ? text : ""; }

// The result points into the session record, so it must not outlive it. It is null when the
// instance has no record.
ServerWatch *server_of(freerdp *instance) {
    SessionRecord *record = record_of(instance);
    return record ? &record->server() : nullptr;
}

// FreeRDP's own transport functions, the same for every context, that the watching ones call.
std::atomic<pTCPConnect> DEFAULT_TCP_CONNECT{nullptr};
std::atomic<pTransportRead> DEFAULT_READ_BYTES{nullptr};
std::atomic<pTransportRWFkt> DEFAULT_WRITE_PDU{nullptr};
// ReadPdu is kept but not replaced: read_pdus_after_failed_write calls it directly once FreeRDP
// itself has stopped reading.
std::atomic<pTransportRWFkt> DEFAULT_READ_PDU{nullptr};

// The watch hears of the connection before the connect starts and of the socket after it ends. A
// failed connect is reported too, as a negative socket.
int watched_tcp_connect(rdpContext *context, rdpSettings *settings, const char *hostname, int port,
                        DWORD timeout) {
    SessionRecord *record = record_of(context);
    if (record) record->server().connection_opened();
    const auto connect = DEFAULT_TCP_CONNECT.load();
    const int socket = connect ? connect(context, settings, hostname, port, timeout) : -1;
    if (record) record->server().socket_made(socket);
    return socket;
}

// Nothing more of a session is written once the server has closed its side: FreeRDP takes a refused
// write for a broken connection and reads no further, not even why the server ended the session.
// A write that fails all the same (the server closed while it went out) is noted, for what the
// server sent before to be read past FreeRDP.
int watched_write_pdu(rdpTransport *transport, wStream *s) {
    SessionRecord *record = record_of(transport_get_context(transport));
    // Writes are refused only while the record has a connected instance; before that they go
    // through to FreeRDP's function. A write refused here returns before note_failed_write, so
    // only writes that were really tried are noted as failed.
    if (record && record->connected_instance() && record->server().closed_its_side()) return -1;
    const auto write = DEFAULT_WRITE_PDU.load();
    const int written = write ? write(transport, s) : -1;
    if (written < 0 && record) record->server().note_failed_write();
    return written;
}

// Only a positive count is reported as received, and just that many bytes of the buffer. Zero and
// negative results go back to FreeRDP unchanged.
SSIZE_T watched_read_bytes(rdpTransport *transport, BYTE *data, size_t bytes) {
    const auto read = DEFAULT_READ_BYTES.load();
    const SSIZE_T got = read ? read(transport, data, bytes) : -1;
    if (got > 0)
        if (SessionRecord *record = record_of(transport_get_context(transport)))
            record->server().received({data, size_t(got)});
    return got;
}

BOOL watched_heartbeat(freerdp *instance, BYTE period, BYTE, BYTE missed) {
    if (ServerWatch *server = server_of(instance)) server->heartbeat(std::chrono::seconds(period), missed);
    return TRUE;
}

// Gives an empty string both when the PEM text cannot be parsed and when no fingerprint can be
// made, which the caller takes as a refusal. The text is copied before FreeRDP's allocation is
// freed.
std::string fingerprint_of_pem(const char *pem) {
    rdpCertificate *certificate = freerdp_certificate_new_from_pem(pem);
    char *fingerprint = certificate ? freerdp_certificate_get_fingerprint(certificate) : nullptr;
    std::string text = or_empty(fingerprint);
    free(fingerprint);
    if (certificate) freerdp_certificate_free(certificate);
    return text;
}

// With FreeRDP_CertificateCallbackPreferPEM FreeRDP hands over the certificates the server sent in
// place of the fingerprint. The pin store gets both: the pins it holds are FreeRDP's own fingerprint
// text of the server's certificate, so that text is made of the first of them.
DWORD ask_about_certificate(freerdp *instance, const char *host, UINT16 port, const char *subject,
                            const char *issuer, const char *fingerprint_or_pem, DWORD flags) {
    auto verify = slots::CERT_VERIFY.load();
    // To FreeRDP 0 means that the certificate is rejected, so without a callback no connection is
    // accepted.
    if (!verify) return 0;
    std::string fingerprint = or_empty(fingerprint_or_pem);
    const char *pem = "";
    if (flags & VERIFY_CERT_FLAG_FP_IS_PEM) {
        pem = or_empty(fingerprint_or_pem);
        fingerprint = fingerprint_of_pem(pem);
        // Without a fingerprint there is nothing to compare with the pins, so the certificate is
        // rejected without asking.
        if (fingerprint.empty()) return 0;
    }
    // Lives until verify has returned, so the wait covers the whole time the question is open.
    const UserWait answer(server_of(instance));
    return verify(or_empty(host), port, or_empty(subject), or_empty(issuer), fingerprint.c_str(), pem);
}

DWORD ffi_verify_certificate_ex(freerdp *instance, const char *host, UINT16 port, const char *,
                                const char *subject, const char *issuer, const char *fingerprint,
                                DWORD flags) {
    return ask_about_certificate(instance, host, port, subject, issuer, fingerprint, flags);
}

// The unnamed parameters include the old subject, issuer and fingerprint. They are dropped, so a
// changed certificate is asked about just as a new one is, and the callback has to tell the two
// apart by its own pins.
DWORD ffi_verify_changed_certificate_ex(freerdp *instance, const char *host, UINT16 port, const char *,
                                        const char *subject, const char *issuer, const char *new_fingerprint,
                                        const char *, const char *, const char *, DWORD flags) {
    return ask_about_certificate(instance, host, port, subject, issuer, new_fingerprint, flags);
}

BOOL ffi_internal_get_access_token(freerdp *instance, AccessTokenType token_type, char **token, size_t count,
                                   ...) {
    auto provider = slots::ACCESS_TOKEN.load();
    if (!provider) return FALSE;
    const char *first = nullptr;
    const char *second = nullptr;
    va_list args;
    va_start(args, count);
    // Only as many arguments may be read as `count` says were passed; reading further is
    // undefined. With a count of 1, `second` stays null. Arguments after the second are not read,
    // though the provider still gets the full count.
    if (count >= 1) first = va_arg(args, const char *);
    if (count >= 2) second = va_arg(args, const char *);
    va_end(args);
    const UserWait sign_in(server_of(instance));
    return provider(instance, token_type, token, count, first, second);
}

// Runs when the server changes the desktop size; the new size is already in the settings. With a
// session record the GDI draws into a buffer the record owns, and without one gdi_resize lets
// FreeRDP allocate its own.
BOOL ffi_handle_desktop_resize(rdpContext *context) {
    if (!context || !context->gdi || !context->settings) return FALSE;
    UINT32 width = freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopWidth);
    UINT32 height = freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopHeight);
    rdp::SessionRecord *record = rdp::record_of(context);
    if (!record) return gdi_resize(context->gdi, width, height);
    record->layouts().server_changing();
    // Held until return, so nobody who takes this lock sees the buffer and the GDI disagree about
    // the size. `previous` is declared later and so destroyed first, which means the old buffer is
    // freed with the lock still held.
    std::lock_guard lock(record->paint_lock());
    // Rows follow each other without padding. The total below is widened to size_t before it is
    // multiplied by the height.
    const UINT32 stride = width * rdp::DRAWING_BYTES_PER_PIXEL;
    // The previous buffer is freed once FreeRDP has let go of it, on return.
    const auto previous = record->replace_drawing_buffer(
        rdp::SessionRecord::new_drawing_buffer(size_t(stride) * height), width, height);
    // The last argument would be a function to free the buffer. It is null because the record owns
    // the buffer and the GDI must not release it.
    if (!gdi_resize_ex(context->gdi, width, height, stride, rdp::DRAWING_FORMAT, record->drawing_buffer(),
                       nullptr))
        return FALSE;
    rdp::bitmap_planar::fit_to_tiles(context);
    return TRUE;
}

rdpInput *input_of(freerdp *instance) {
    if (!instance || !instance->context) return nullptr;
    return instance->context->input;
}

}  // namespace

extern "C" {

void ffi_log(spdlog::level::level_enum level, const char *format, ...) {
    const auto logger = common::log::get("rdp::ffi");
    // Checked before formatting, so that a line below the logger's level costs almost nothing.
    if (!logger->should_log(level)) return;
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // Text longer than 1023 characters has been cut by vsnprintf. The line is passed as an
    // argument, not as the format, so braces in it are not read as placeholders.
    logger->log(level, "{}", line);
}

void ffi_set_preconnect_cb(freerdp *instance, pConnectCallback callback) {
    if (instance) instance->PreConnect = callback;
}

void ffi_set_postconnect_cb(freerdp *instance, pConnectCallback callback) {
    if (instance) instance->PostConnect = callback;
}

void ffi_set_postdisconnect_cb(freerdp *instance, pPostDisconnect callback) {
    if (instance) instance->PostDisconnect = callback;
}

void ffi_set_load_channels_cb(freerdp *instance, pConnectCallback callback) {
    if (instance) instance->LoadChannels = callback;
}

void ffi_watch_server_traffic(rdpContext *context) {
    const rdpTransportIo *current = context ? freerdp_get_io_callbacks(context) : nullptr;
    // A second call for the same context must stop here: it would store the watching functions as
    // the defaults, and they would then call themselves without end.
    if (!current || current->ReadBytes == watched_read_bytes) return;
    // Starts from a copy of the current table, so the callbacks not replaced below stay as they
    // are.
    rdpTransportIo io = *current;
    // The defaults are stored before the new table is installed, because a watching function that
    // finds none fails with -1.
    DEFAULT_TCP_CONNECT.store(io.TCPConnect);
    DEFAULT_READ_BYTES.store(io.ReadBytes);
    DEFAULT_WRITE_PDU.store(io.WritePdu);
    DEFAULT_READ_PDU.store(io.ReadPdu);
    io.TCPConnect = watched_tcp_connect;
    io.ReadBytes = watched_read_bytes;
    io.WritePdu = watched_write_pdu;
    freerdp_set_io_callbacks(context, &io);
}

void ffi_watch_server_heartbeat(freerdp *instance) {
    if (instance && instance->heartbeat) instance->heartbeat->ServerHeartbeat = watched_heartbeat;
}

BOOL ffi_server_can_be_asked(rdpContext *context) {
    // Over the graphics pipeline a server may answer a redraw of an unchanged area with nothing
    // (FreeRDP's shadow server does), so a quiet one would be taken for gone.
    const bool pipeline = context && context->gdi && context->gdi->gfx;
    return context && context->settings && !pipeline &&
           freerdp_settings_get_bool(context->settings, FreeRDP_RefreshRect);
}

BOOL ffi_ask_server_to_answer(rdpContext *context, UINT32 nth) {
    if (!ffi_server_can_be_asked(context) || !context->update || !context->update->RefreshRect) return FALSE;
    // A square of the top edge, another each time: xrdp answers a request for the same area as
    // the one before with nothing. The desktop is at least 200 pixels wide.
    const auto left = UINT16(nth % 4 * 48);
    const RECTANGLE_16 square{left, 0, UINT16(left + 8), 8};
    return context->update->RefreshRect(context, 1, &square);
}

void ffi_register_certificate_callbacks(freerdp *instance) {
    if (!instance) return;
    instance->VerifyCertificateEx = ffi_verify_certificate_ex;
    instance->VerifyChangedCertificateEx = ffi_verify_changed_certificate_ex;
}

void ffi_register_aad_callback(freerdp *instance) {
    if (instance) instance->GetAccessToken = ffi_internal_get_access_token;
}

void ffi_set_paint_cbs(rdpContext *context, pBeginPaint begin, pEndPaint end) {
    if (!context || !context->update) return;
    context->update->BeginPaint = begin;
    context->update->EndPaint = end;
}

void ffi_register_desktop_resize(rdpContext *context) {
    if (context && context->update) context->update->DesktopResize = ffi_handle_desktop_resize;
}

void ffi_set_pointer_set_cb(ffi_pointer_set_fn callback) { slots::POINTER_SET.store(callback); }
void ffi_set_pointer_null_cb(ffi_pointer_context_fn callback) { slots::POINTER_NULL.store(callback); }
void ffi_set_pointer_default_cb(ffi_pointer_context_fn callback) { slots::POINTER_DEFAULT.store(callback); }
// Setting null makes every later certificate question end in a rejection.
void ffi_set_app_cert_verify_cb(ffi_cert_verify_fn callback) { slots::CERT_VERIFY.store(callback); }
void ffi_set_app_access_token_cb(ffi_access_token_fn callback) { slots::ACCESS_TOKEN.store(callback); }
void ffi_set_cliprdr_connected_cb(ffi_cliprdr_channel_fn callback) {
    slots::CLIPRDR_CONNECTED.store(callback);
}
void ffi_set_cliprdr_disconnected_cb(ffi_cliprdr_channel_fn callback) {
    slots::CLIPRDR_DISCONNECTED.store(callback);
}
void ffi_set_disp_connected_cb(ffi_disp_channel_fn callback) { slots::DISP_CONNECTED.store(callback); }
void ffi_set_gfx_connected_cb(ffi_gfx_channel_fn callback) { slots::GFX_CONNECTED.store(callback); }

BOOL ffi_can_decode_gfx_h264(void) {
    // FALSE asks for a decoder rather than an encoder. The context is made only to see whether
    // that works, and is freed at once.
    H264_CONTEXT *h264 = h264_context_new(FALSE);
    if (!h264) return FALSE;
    h264_context_free(h264);
    return TRUE;
}

BOOL ffi_send_mouse_event(freerdp *instance, UINT16 flags, UINT16 x, UINT16 y) {
    rdpInput *input = input_of(instance);
    return input ? freerdp_input_send_mouse_event(input, flags, x, y) : FALSE;
}

BOOL ffi_send_keyboard_event(freerdp *instance, BOOL down, UINT32 rdp_scancode) {
    rdpInput *input = input_of(instance);
    // Every press goes as a press of its own, repeats included.
    return input ? freerdp_input_send_keyboard_event_ex(input, down, FALSE, rdp_scancode) : FALSE;
}

BOOL ffi_send_unicode_keyboard_event(freerdp *instance, UINT16 flags, UINT16 code) {
    rdpInput *input = input_of(instance);
    return input ? freerdp_input_send_unicode_keyboard_event(input, flags, code) : FALSE;
}

BOOL ffi_send_synchronize_event(freerdp *instance, UINT32 flags) {
    rdpInput *input = input_of(instance);
    return input ? freerdp_input_send_synchronize_event(input, flags) : FALSE;
}

void ffi_wait_for_session_events(rdpContext *context, int wake_fd, DWORD timeout_ms) {
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    // One place is held back so that the wake event always fits behind the session's own handles.
    DWORD count = context ? freerdp_get_event_handles(context, handles, MAXIMUM_WAIT_OBJECTS - 1) : 0;
    HANDLE wake = CreateFileDescriptorEventA(nullptr, FALSE, FALSE, wake_fd, WINPR_FD_READ);
    if (wake) handles[count++] = wake;
    // FALSE makes any one handle end the wait. With no handle at all the call sleeps for the
    // timeout instead, so that a caller's loop does not spin.
    if (count > 0)
        WaitForMultipleObjects(count, handles, FALSE, timeout_ms);
    else
        Sleep(timeout_ms);
    if (wake) CloseHandle(wake);
}

UINT ffi_disp_send_monitor_layout(DispClientContext *disp, UINT32 width, UINT32 height) {
    if (!disp || !disp->SendMonitorLayout) return 0;
    DISPLAY_CONTROL_MONITOR_LAYOUT layout{};
    layout.Flags = DISPLAY_CONTROL_MONITOR_PRIMARY;
    layout.Left = 0;
    layout.Top = 0;
    // The size sent can differ from the one asked for, as it is first brought within the allowed
    // range and made even.
    const rdp::DesktopSize monitor = rdp::monitor_layout_size({width, height});
    layout.Width = monitor.first;
    layout.Height = monitor.second;
    layout.PhysicalWidth = 0;
    layout.PhysicalHeight = 0;
    layout.Orientation = 0;
    // Both factors are percentages, so 100 asks for no scaling.
    layout.DesktopScaleFactor = 100;
    layout.DeviceScaleFactor = 100;
    return disp->SendMonitorLayout(disp, 1, &layout);
}

}  // extern "C"

namespace rdp::ffi {

void read_pdus_after_failed_write(rdpContext *context, int socket, std::chrono::milliseconds limit,
                                  const std::function<bool(std::span<const uint8_t>)> &take) {
    const auto read = DEFAULT_READ_PDU.load();
    rdpTransport *transport = context ? freerdp_get_transport(context) : nullptr;
    // DEFAULT_READ_PDU is null until ffi_watch_server_traffic has hooked some context; until then
    // this returns without reading.
    if (!read || !transport || socket < 0) return;
    // One deadline serves the whole call, not each PDU: with a limit of 500 ms and a first PDU
    // after 300 ms, 200 ms are left to wait for the next. It is looked at only when a read finds
    // no whole PDU.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        wStream *pdu = Stream_New(nullptr, 4096);
        if (!pdu) return;
        // A PDU that has not all arrived yet is read on into the same stream.
        int got = 0;
        while ((got = read(transport, pdu)) == 0) {
            // Rounded up so that a remainder under a millisecond is still waited for: 0.4 ms
            // becomes 1, where rounding down would give 0 and end the wait early.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd state{socket, POLLIN, 0};
            // A timeout or a failed poll leaves `got` at 0, so a PDU that came only in part is
            // dropped and the call ends.
            if (left.count() <= 0 || ::poll(&state, 1, int(left.count())) <= 0) break;
        }
        // The span points into the stream freed on the next line, so `take` must copy whatever it
        // wants to keep.
        const bool more = got > 0 && take({Stream_Buffer(pdu), size_t(got)});
        Stream_Free(pdu, TRUE);
        if (!more) return;
    }
}

}  // namespace rdp::ffi
