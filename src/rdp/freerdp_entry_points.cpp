// The FreeRDP and WinPR functions the program calls, passed on to FreeRDP loaded on first use
// (freerdp_library.h). A FreeRDP function called anywhere in the program needs its line here: the
// program does not link FreeRDP, so a missing one fails the link.
#include <cstdarg>

#include <freerdp/addin.h>
#include <freerdp/channels/channels.h>
#include <freerdp/client/channels.h>
#include <freerdp/client/cmdline.h>
#include <freerdp/client/rdpsnd.h>
#include <freerdp/codec/clear.h>
#include <freerdp/codec/color.h>
#include <freerdp/codec/h264.h>
#include <freerdp/codec/planar.h>
#include <freerdp/codec/progressive.h>
#include <freerdp/codecs.h>
#include <freerdp/crypto/certificate.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/gdi/gfx.h>
#include <freerdp/graphics.h>
#include <freerdp/input.h>
#include <freerdp/locale/keyboard.h>
#include <freerdp/locale/locale.h>
#include <freerdp/settings.h>
#include <freerdp/transport_io.h>
#include <winpr/collections.h>
#include <winpr/input.h>
#include <winpr/stream.h>
#include <winpr/string.h>
#include <winpr/synch.h>
#include <winpr/wlog.h>

#include <atomic>

#include "rdp/freerdp_library.h"

// Each line below defines one function under FreeRDP's or WinPR's own name, bound to the single
// library object that rdp::freerdp_library() returns, so they all share one load. The parameter
// list and the argument list each stand in their own parentheses, which keeps their commas inside
// one macro argument; a function without parameters gives (void) and (). The arguments must repeat
// the parameter names in the same order: for gdi_resize, width and height are both UINT32, so a
// swapped pair would still compile. A function with "..." cannot be passed on this way, hence
// PASS_ON_WITH_HANDLER.
#define PASS_ON(result, name, parameters, arguments) \
    ON_DEMAND_FUNCTION(rdp::freerdp_library(), result, name, parameters, arguments)

// WinPR
PASS_ON(char *, ConvertWCharNToUtf8Alloc, (const WCHAR *wstr, size_t wlen, size_t *pSize),
        (wstr, wlen, pSize))
PASS_ON(VOID, Sleep, (DWORD dwMilliseconds), (dwMilliseconds))
PASS_ON(HANDLE, CreateFileDescriptorEventA,
        (LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState, int FileDescriptor,
         ULONG mode),
        (lpEventAttributes, bManualReset, bInitialState, FileDescriptor, mode))
PASS_ON(BOOL, CloseHandle, (HANDLE hObject), (hObject))
PASS_ON(DWORD, WaitForMultipleObjects,
        (DWORD nCount, const HANDLE *lpHandles, BOOL bWaitAll, DWORD dwMilliseconds),
        (nCount, lpHandles, bWaitAll, dwMilliseconds))
PASS_ON(BOOL, Stream_EnsureRemainingCapacity, (wStream * s, size_t size), (s, size))
PASS_ON(size_t, Stream_GetRemainingLength, (const wStream *s), (s))
PASS_ON(wStream *, Stream_New, (BYTE * buffer, size_t size), (buffer, size))
PASS_ON(void, Stream_Free, (wStream * s, BOOL bFreeBuffer), (s, bFreeBuffer))
// Called by the assertions of WinPR's inline Stream_Write and Stream_Write_* in builds without NDEBUG.
PASS_ON(size_t, Stream_GetRemainingCapacity, (const wStream *s), (s))
PASS_ON(DWORD, GetVirtualKeyCodeFromKeycode, (DWORD keycode, WINPR_KEYCODE_TYPE type), (keycode, type))
PASS_ON(DWORD, GetVirtualScanCodeFromVirtualKeyCode, (DWORD vkcode, DWORD dwKeyboardType),
        (vkcode, dwKeyboardType))
PASS_ON(BOOL, WLog_ConfigureAppender, (wLogAppender * appender, const char *setting, void *value),
        (appender, setting, value))
PASS_ON(wLog *, WLog_Get, (LPCSTR name), (name))
PASS_ON(wLogAppender *, WLog_GetLogAppender, (wLog * log), (log))
PASS_ON(wLogLayout *, WLog_GetLogLayout, (wLog * log), (log))
PASS_ON(wLog *, WLog_GetRoot, (void), ())
PASS_ON(BOOL, WLog_Layout_SetPrefixFormat, (wLog * log, wLogLayout *layout, const char *format),
        (log, layout, format))
PASS_ON(BOOL, WLog_SetLogAppenderType, (wLog * log, DWORD logAppenderType), (log, logAppenderType))
PASS_ON(BOOL, WLog_SetLogLevel, (wLog * log, DWORD logLevel), (log, logLevel))

// WinPR reads one event handler after the event's name (FreeRDP's PubSub_Subscribe<Event> helpers
// pass exactly one).
#define PASS_ON_WITH_HANDLER(name)                                                                 \
    extern "C" int name(wPubSub *pubSub, const char *EventName, ...) {                             \
        va_list rest;                                                                              \
        va_start(rest, EventName);                                                                 \
        const pEventHandler handler = va_arg(rest, pEventHandler);                                 \
        va_end(rest);                                                                              \
        static std::atomic<void *> address{nullptr};                                               \
        return reinterpret_cast<decltype(&name)>(rdp::freerdp_library().function(address, #name))( \
            pubSub, EventName, handler);                                                           \
    }
PASS_ON_WITH_HANDLER(PubSub_Subscribe)
PASS_ON_WITH_HANDLER(PubSub_Unsubscribe)

// FreeRDP: instance, connection and errors
PASS_ON(freerdp *, freerdp_new, (void), ())
PASS_ON(void, freerdp_free, (freerdp * instance), (instance))
PASS_ON(BOOL, freerdp_context_new, (freerdp * instance), (instance))
PASS_ON(void, freerdp_context_free, (freerdp * instance), (instance))
PASS_ON(BOOL, freerdp_connect, (freerdp * instance), (instance))
PASS_ON(BOOL, freerdp_disconnect, (freerdp * instance), (instance))
PASS_ON(BOOL, freerdp_abort_connect_context, (rdpContext * context), (context))
PASS_ON(BOOL, freerdp_shall_disconnect_context, (const rdpContext *context), (context))
PASS_ON(BOOL, freerdp_check_event_handles, (rdpContext * context), (context))
PASS_ON(CONNECTION_STATE, freerdp_get_state, (const rdpContext *context), (context))
PASS_ON(DWORD, freerdp_get_event_handles, (rdpContext * context, HANDLE *events, DWORD count),
        (context, events, count))
PASS_ON(UINT32, freerdp_get_last_error, (rdpContext * context), (context))
PASS_ON(void, freerdp_set_last_error_ex,
        (rdpContext * context, UINT32 lastError, const char *fkt, const char *file, int line),
        (context, lastError, fkt, file, line))
PASS_ON(const rdpTransportIo *, freerdp_get_io_callbacks, (rdpContext * context), (context))
PASS_ON(BOOL, freerdp_set_io_callbacks, (rdpContext * context, const rdpTransportIo *io_callbacks),
        (context, io_callbacks))
PASS_ON(rdpContext *, transport_get_context, (rdpTransport * transport), (transport))
PASS_ON(rdpTransport *, freerdp_get_transport, (rdpContext * context), (context))
PASS_ON(void, freerdp_set_error_info, (rdpRdp * rdp, UINT32 error), (rdp, error))

// FreeRDP: the server's certificate, as its certificate callbacks hand it over
PASS_ON(rdpCertificate *, freerdp_certificate_new_from_pem, (const char *pem), (pem))
PASS_ON(char *, freerdp_certificate_get_fingerprint, (const rdpCertificate *certificate), (certificate))
PASS_ON(void, freerdp_certificate_free, (rdpCertificate * certificate), (certificate))

// FreeRDP: settings, channels and devices
PASS_ON(BOOL, freerdp_settings_get_bool, (const rdpSettings *settings, FreeRDP_Settings_Keys_Bool id),
        (settings, id))
PASS_ON(BOOL, freerdp_settings_set_bool, (rdpSettings * settings, FreeRDP_Settings_Keys_Bool id, BOOL param),
        (settings, id, param))
PASS_ON(UINT32, freerdp_settings_get_uint32, (const rdpSettings *settings, FreeRDP_Settings_Keys_UInt32 id),
        (settings, id))
PASS_ON(BOOL, freerdp_settings_set_uint32,
        (rdpSettings * settings, FreeRDP_Settings_Keys_UInt32 id, UINT32 param), (settings, id, param))
PASS_ON(const char *, freerdp_settings_get_string,
        (const rdpSettings *settings, FreeRDP_Settings_Keys_String id), (settings, id))
PASS_ON(BOOL, freerdp_settings_set_string,
        (rdpSettings * settings, FreeRDP_Settings_Keys_String id, const char *param), (settings, id, param))
PASS_ON(const void *, freerdp_settings_get_pointer_array,
        (const rdpSettings *settings, FreeRDP_Settings_Keys_Pointer id, size_t offset),
        (settings, id, offset))
PASS_ON(BOOL, freerdp_client_add_static_channel,
        (rdpSettings * settings, size_t count, const char *const *params), (settings, count, params))
PASS_ON(BOOL, freerdp_client_del_static_channel, (rdpSettings * settings, const char *name), (settings, name))
PASS_ON(BOOL, freerdp_client_add_dynamic_channel,
        (rdpSettings * settings, size_t count, const char *const *params), (settings, count, params))
PASS_ON(BOOL, freerdp_client_del_dynamic_channel, (rdpSettings * settings, const char *name),
        (settings, name))
PASS_ON(ADDIN_ARGV *, freerdp_static_channel_collection_find, (rdpSettings * settings, const char *name),
        (settings, name))
PASS_ON(RDPDR_DEVICE *, freerdp_device_new, (UINT32 Type, size_t count, const char *const args[]),
        (Type, count, args))
PASS_ON(void, freerdp_device_free, (RDPDR_DEVICE * device), (device))
PASS_ON(BOOL, freerdp_device_collection_add, (rdpSettings * settings, RDPDR_DEVICE *device),
        (settings, device))
PASS_ON(int, freerdp_channels_client_load_ex,
        (rdpChannels * channels, rdpSettings *settings, PVIRTUALCHANNELENTRYEX entryEx, void *data),
        (channels, settings, entryEx, data))
PASS_ON(PVIRTUALCHANNELENTRY, freerdp_channels_load_static_addin_entry,
        (LPCSTR pszName, LPCSTR pszSubsystem, LPCSTR pszType, DWORD dwFlags),
        (pszName, pszSubsystem, pszType, dwFlags))
PASS_ON(PVIRTUALCHANNELENTRY, freerdp_load_channel_addin_entry,
        (LPCSTR pszName, LPCSTR pszSubsystem, LPCSTR pszType, DWORD dwFlags),
        (pszName, pszSubsystem, pszType, dwFlags))
PASS_ON(int, freerdp_register_addin_provider, (FREERDP_LOAD_CHANNEL_ADDIN_ENTRY_FN provider, DWORD dwFlags),
        (provider, dwFlags))
PASS_ON(rdpContext *, freerdp_rdpsnd_get_context, (rdpsndPlugin * plugin), (plugin))

// FreeRDP: input
PASS_ON(BOOL, freerdp_input_send_keyboard_event_ex,
        (rdpInput * input, BOOL down, BOOL repeat, UINT32 rdp_scancode), (input, down, repeat, rdp_scancode))
PASS_ON(BOOL, freerdp_input_send_unicode_keyboard_event, (rdpInput * input, UINT16 flags, UINT16 code),
        (input, flags, code))
PASS_ON(BOOL, freerdp_input_send_mouse_event, (rdpInput * input, UINT16 flags, UINT16 x, UINT16 y),
        (input, flags, x, y))
PASS_ON(BOOL, freerdp_input_send_synchronize_event, (rdpInput * input, UINT32 flags), (input, flags))

// FreeRDP: this computer's keyboard
PASS_ON(DWORD, freerdp_keyboard_init, (DWORD keyboardLayoutId), (keyboardLayoutId))
PASS_ON(DWORD, freerdp_keyboard_get_rdp_scancode_from_x11_keycode, (DWORD keycode), (keycode))

// FreeRDP: drawing
PASS_ON(BOOL, gdi_init_ex,
        (freerdp * instance, UINT32 format, UINT32 stride, BYTE *buffer, void (*pfree)(void *)),
        (instance, format, stride, buffer, pfree))
PASS_ON(void, gdi_free, (freerdp * instance), (instance))
PASS_ON(BOOL, gdi_resize, (rdpGdi * gdi, UINT32 width, UINT32 height), (gdi, width, height))
PASS_ON(BOOL, gdi_resize_ex,
        (rdpGdi * gdi, UINT32 width, UINT32 height, UINT32 stride, UINT32 format, BYTE *buffer,
         void (*pfree)(void *)),
        (gdi, width, height, stride, format, buffer, pfree))
PASS_ON(BOOL, gdi_graphics_pipeline_init, (rdpGdi * gdi, RdpgfxClientContext *gfx), (gdi, gfx))
PASS_ON(void, gdi_graphics_pipeline_uninit, (rdpGdi * gdi, RdpgfxClientContext *gfx), (gdi, gfx))
PASS_ON(void, graphics_register_pointer, (rdpGraphics * graphics, const rdpPointer *pointer),
        (graphics, pointer))
PASS_ON(BOOL, freerdp_image_copy_from_pointer_data,
        (BYTE * WINPR_RESTRICT pDstData, UINT32 DstFormat, UINT32 nDstStep, UINT32 nXDst, UINT32 nYDst,
         UINT32 nWidth, UINT32 nHeight, const BYTE *WINPR_RESTRICT xorMask, UINT32 xorMaskLength,
         const BYTE *WINPR_RESTRICT andMask, UINT32 andMaskLength, UINT32 xorBpp,
         const gdiPalette *WINPR_RESTRICT palette),
        (pDstData, DstFormat, nDstStep, nXDst, nYDst, nWidth, nHeight, xorMask, xorMaskLength, andMask,
         andMaskLength, xorBpp, palette))
PASS_ON(H264_CONTEXT *, h264_context_new, (BOOL Compressor), (Compressor))
PASS_ON(void, h264_context_free, (H264_CONTEXT * h264), (h264))
PASS_ON(void, progressive_context_free, (PROGRESSIVE_CONTEXT * progressive), (progressive))
PASS_ON(void, rfx_context_free, (RFX_CONTEXT * context), (context))
PASS_ON(void, clear_context_free, (CLEAR_CONTEXT * WINPR_RESTRICT clear), (clear))
PASS_ON(void, freerdp_bitmap_planar_context_free, (BITMAP_PLANAR_CONTEXT * context), (context))
PASS_ON(BOOL, freerdp_client_codecs_prepare, (rdpCodecs * codecs, UINT32 flags, UINT32 width, UINT32 height),
        (codecs, flags, width, height))
