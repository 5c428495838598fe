/*
 * Passes FreeRDP's session events on to the program and wraps the clipboard channel's messages in
 * plain functions. The subscribe functions attach the handlers to a context's event bus; a handler
 * picks its action by channel name and calls the program through a process-wide atomic slot, or
 * does nothing if the slot is empty. The connected event delivers the clipboard interface, on
 * which ffi_cliprdr_set_callbacks then installs the receivers and the send functions operate. The
 * graphics pipeline is set up here before the program hears of it.
 */
#include "rdp/ffi.h"
#include "rdp/ffi_slots.h"
#include "rdp/pipeline_codecs.h"
#include "rdp/session_record.h"

#include <freerdp/client/cmdline.h>
#include <freerdp/event.h>
#include <freerdp/gdi/gfx.h>

#include <cstring>

namespace {

using namespace rdp::ffi;

constexpr const char *DISPLAY_CONTROL_CHANNEL = "Microsoft::Windows::RDS::DisplayControl";
constexpr const char *GRAPHICS_CHANNEL = "Microsoft::Windows::RDS::Graphics";

// An event without a name matches no channel.
bool named(const char *name, const char *expected) { return name && std::strcmp(name, expected) == 0; }

void on_channel_connected(void *user, const ChannelConnectedEventArgs *event) {
    auto *context = static_cast<rdpContext *>(user);
    if (!context || !event) return;
    if (named(event->name, "cliprdr")) {
        // The slot is read once into a local, so the pointer tested is the pointer called even if
        // another thread changes the slot in between. The other slots are read the same way.
        if (auto callback = slots::CLIPRDR_CONNECTED.load())
            callback(context, static_cast<CliprdrClientContext *>(event->pInterface));
    } else if (named(event->name, DISPLAY_CONTROL_CHANNEL) || named(event->name, "disp")) {
        if (auto callback = slots::DISP_CONNECTED.load())
            callback(context, static_cast<DispClientContext *>(event->pInterface));
    } else if (named(event->name, GRAPHICS_CHANNEL)) {
        auto *gfx = static_cast<RdpgfxClientContext *>(event->pInterface);
        // The failure branch also covers a missing gdi or interface, which is why its message
        // prints both pointers.
        if (context->gdi && gfx && gdi_graphics_pipeline_init(context->gdi, gfx)) {
            ffi_log(spdlog::level::debug, "rdpgfx: gdi_graphics_pipeline_init OK");
            // Comes after the init, which installs its own handlers on the same interface, and
            // before the program is told of the channel.
            rdp::pipeline_codecs::watch(gfx);
            if (auto callback = slots::GFX_CONNECTED.load()) callback(context, gfx);
        } else {
            ffi_log(spdlog::level::err, "rdpgfx: gdi_graphics_pipeline_init FAILED (gdi=%p gfx=%p)",
                    static_cast<void *>(context->gdi), static_cast<void *>(gfx));
        }
    }
}

void on_channel_disconnected(void *user, const ChannelDisconnectedEventArgs *event) {
    auto *context = static_cast<rdpContext *>(user);
    if (!context || !event) return;
    // Only the pipeline is taken down here; no slot tells the program that the graphics channel
    // has gone.
    if (named(event->name, GRAPHICS_CHANNEL)) {
        auto *gfx = static_cast<RdpgfxClientContext *>(event->pInterface);
        if (context->gdi && gfx) {
            gdi_graphics_pipeline_uninit(context->gdi, gfx);
            ffi_log(spdlog::level::debug, "rdpgfx: gdi_graphics_pipeline_uninit OK (async teardown)");
        }
    } else if (named(event->name, "cliprdr")) {
        if (auto callback = slots::CLIPRDR_DISCONNECTED.load())
            callback(context, static_cast<CliprdrClientContext *>(event->pInterface));
    }
}

void on_activated(void *user, const ActivatedEventArgs *event) {
    // The first activation belongs to connecting. Only a later one, when the server activates a
    // running session again, is reported to the session's layout record.
    if (!event || event->firstActivation) return;
    if (rdp::SessionRecord *record = rdp::record_of(static_cast<rdpContext *>(user)))
        record->layouts().server_changing();
}

}  // namespace

extern "C" {

void ffi_subscribe_channel_connected(rdpContext *context) {
    if (context && context->pubSub) PubSub_SubscribeChannelConnected(context->pubSub, on_channel_connected);
}

void ffi_subscribe_channel_disconnected(rdpContext *context) {
    if (context && context->pubSub)
        PubSub_SubscribeChannelDisconnected(context->pubSub, on_channel_disconnected);
}

void ffi_subscribe_reactivations(rdpContext *context) {
    if (context && context->pubSub) PubSub_SubscribeActivated(context->pubSub, on_activated);
}

// Handlers are found by their function pointer, so each line has to name the same handler as its
// subscribe function. A handler added there needs its removal here.
void ffi_unsubscribe_session_events(rdpContext *context) {
    if (!context || !context->pubSub) return;
    PubSub_UnsubscribeChannelConnected(context->pubSub, on_channel_connected);
    PubSub_UnsubscribeChannelDisconnected(context->pubSub, on_channel_disconnected);
    PubSub_UnsubscribeActivated(context->pubSub, on_activated);
}

// Only lists the channel in the settings; ffi_load_bundled_channels loads it, and only if
// clipboard redirection is on.
void ffi_add_cliprdr_channel(rdpSettings *settings) {
    if (!settings) return;
    const char *params[] = {"cliprdr"};
    freerdp_client_add_static_channel(settings, 1, params);
}

UINT ffi_cliprdr_set_callbacks(CliprdrClientContext *cliprdr, pcCliprdrMonitorReady monitor_ready,
                               pcCliprdrServerFormatList format_list,
                               pcCliprdrServerFormatDataRequest data_request,
                               pcCliprdrServerFormatDataResponse data_response) {
    // 0 is also the success code. The send functions below answer a missing interface the same
    // way, so a caller that must know whether a message went out has to check the interface first.
    if (!cliprdr) return 0;
    cliprdr->MonitorReady = monitor_ready;
    cliprdr->ServerFormatList = format_list;
    cliprdr->ServerFormatDataRequest = data_request;
    cliprdr->ServerFormatDataResponse = data_response;
    return 0;
}

UINT ffi_cliprdr_send_capabilities(CliprdrClientContext *cliprdr, UINT32 general_flags) {
    if (!cliprdr || !cliprdr->ClientCapabilities) return 0;
    CLIPRDR_GENERAL_CAPABILITY_SET general{};
    general.capabilitySetType = CB_CAPSTYPE_GENERAL;
    // The length of the whole set in bytes: 2 for the type, 2 for the length, 4 for the version
    // and 4 for the flags.
    general.capabilitySetLength = 12;
    general.version = CB_CAPS_VERSION_2;
    general.generalFlags = general_flags;
    CLIPRDR_CAPABILITIES capabilities{};
    capabilities.cCapabilitiesSets = 1;
    // The general set begins with the same type and length fields as the generic one, which makes
    // the cast work. Both structures live on this stack frame, so the pointers hold only during
    // the call.
    capabilities.capabilitySets = reinterpret_cast<CLIPRDR_CAPABILITY_SET *>(&general);
    return cliprdr->ClientCapabilities(cliprdr, &capabilities);
}

UINT ffi_cliprdr_send_format_list(CliprdrClientContext *cliprdr, const CLIPRDR_FORMAT *formats,
                                  UINT32 count) {
    if (!cliprdr || !cliprdr->ClientFormatList) return 0;
    CLIPRDR_FORMAT_LIST list{};
    list.common.msgType = CB_FORMAT_LIST;
    list.numFormats = count;
    // The cast only satisfies the field's type and copies nothing: the array stays the caller's
    // and must hold `count` entries until the call returns.
    list.formats = const_cast<CLIPRDR_FORMAT *>(formats);
    return cliprdr->ClientFormatList(cliprdr, &list);
}

UINT ffi_cliprdr_send_format_list_response(CliprdrClientContext *cliprdr, UINT16 msg_flags) {
    if (!cliprdr || !cliprdr->ClientFormatListResponse) return 0;
    CLIPRDR_FORMAT_LIST_RESPONSE response{};
    response.common.msgType = CB_FORMAT_LIST_RESPONSE;
    // The caller states the outcome here, with CB_RESPONSE_OK or CB_RESPONSE_FAIL.
    response.common.msgFlags = msg_flags;
    return cliprdr->ClientFormatListResponse(cliprdr, &response);
}

UINT ffi_cliprdr_send_data_request(CliprdrClientContext *cliprdr, UINT32 format_id) {
    if (!cliprdr || !cliprdr->ClientFormatDataRequest) return 0;
    CLIPRDR_FORMAT_DATA_REQUEST request{};
    request.common.msgType = CB_FORMAT_DATA_REQUEST;
    request.requestedFormatId = format_id;
    // The data does not come back from this call; it arrives later through the
    // ServerFormatDataResponse callback.
    return cliprdr->ClientFormatDataRequest(cliprdr, &request);
}

UINT ffi_cliprdr_send_data_response(CliprdrClientContext *cliprdr, const BYTE *data, UINT32 length,
                                    UINT16 msg_flags) {
    if (!cliprdr || !cliprdr->ClientFormatDataResponse) return 0;
    CLIPRDR_FORMAT_DATA_RESPONSE response{};
    response.common.msgType = CB_FORMAT_DATA_RESPONSE;
    response.common.msgFlags = msg_flags;
    // Counts bytes, not characters, and must not exceed what is readable at `data`.
    response.common.dataLen = length;
    response.requestedFormatData = data;
    return cliprdr->ClientFormatDataResponse(cliprdr, &response);
}

}  // extern "C"
