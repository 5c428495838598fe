/*
 * Carries plain text both ways between the desktop clipboard and a remote session. A connect
 * registers the channel, opens its two clipboard handles, stores its state, and only then installs
 * the callbacks and starts a polling thread. Local changes go out as a bare announcement queued
 * for the session thread, and the text itself is read later, when the server asks for it. Server
 * text comes in through a format list, a data request and its response, and is remembered so that
 * the poller does not announce it back. Teardown stops the monitor before the channel's state is
 * dropped.
 */
#include "rdp/clipboard.h"

#include "common/log.h"
#include "common/utf8.h"
#include "rdp/ffi.h"
#include "rdp/text.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace rdp::clipboard {

// The state of one clipboard channel, shared by the channel (its reference in the session's
// channels) and its monitor thread.
struct AppClipboardContext {
    struct GuardedClipboard {
        std::mutex mutex;
        std::unique_ptr<DesktopClipboard> handle;
    };
    // The last text taken from the server, until the monitor meets it on the local clipboard and
    // clears it.
    struct ServerText {
        std::mutex mutex;
        SharedText text;
    };

    AppClipboardContext(std::shared_ptr<MonitorFlag> active, CliprdrClientContext *cliprdr,
                        const SessionRecord &session)
        : active(std::move(active)), cliprdr(cliprdr), tab(session.tab()), input(session.input()) {}

    std::shared_ptr<ServerText> server_text = std::make_shared<ServerText>();
    std::shared_ptr<MonitorFlag> active;
    // A plain pointer, not owned; the monitor only passes it on inside the announcement event.
    CliprdrClientContext *cliprdr;
    TabId tab;
    InputSender input;  // the session's queue, which the session thread drains
    // Writing and reading have separate handles and locks: a data request may hold the read lock
    // for the whole of its wait, and server text can still be written meanwhile.
    GuardedClipboard write_clipboard;
    GuardedClipboard read_clipboard;
    // The format of this client's last data request. FreeRDP's lastRequestedFormatId is the
    // server's last request, so the client keeps its own.
    std::atomic<uint32_t> requested_format{0};
};

namespace {

std::shared_ptr<spdlog::logger> log() { return common::log::get("rdp::clipboard"); }

// How often a data request that waits for a text still being read looks whether its channel has
// been let go meanwhile.
constexpr std::chrono::milliseconds RELEASE_CHECK{50};

using SharedContext = std::shared_ptr<AppClipboardContext>;

struct Opener {
    std::mutex mutex;
    ClipboardOpener open;
};

// The one opener slot of the process, built on first use; the language makes that first
// construction thread-safe.
Opener &opener() {
    static Opener OPENER;
    return OPENER;
}

common::Result<std::unique_ptr<DesktopClipboard>> open_clipboard() {
    // The function is copied out and called without the lock, so a slow open does not block
    // another thread, and an opener that installs a new one does not deadlock.
    ClipboardOpener open;
    {
        std::lock_guard lock(opener().mutex);
        open = opener().open;
    }
    if (!open) return common::fail("no desktop clipboard is attached to the engine");
    return open();
}

// The session's channels, which a channel's custom pointer points at once it is set up.
SessionChannels *channels_of(CliprdrClientContext *cliprdr) {
    return cliprdr ? static_cast<SessionChannels *>(cliprdr->custom) : nullptr;
}

// The channel's state while the channel holds its reference; a copy, which keeps the state alive
// for the callback that asked even when the reference is dropped meanwhile.
SharedContext context_of(CliprdrClientContext *cliprdr) {
    SessionChannels *channels = channels_of(cliprdr);
    return channels ? channels->state_of(cliprdr) : nullptr;
}

// Drops the channel's reference (the state goes once the monitor and any callback still running
// have let go of it).
void release_channel_reference(CliprdrClientContext *cliprdr) {
    if (SessionChannels *channels = channels_of(cliprdr)) channels->release_state(cliprdr);
}

// Used by the monitor, so it asks with no wait. A missing handle, a failed read and a clipboard
// without text all come back as null, which the monitor treats as nothing new.
SharedText read_local_text(AppClipboardContext::GuardedClipboard &clipboard) {
    std::lock_guard lock(clipboard.mutex);
    if (!clipboard.handle) return nullptr;
    auto text = clipboard.handle->read_text(std::chrono::milliseconds(0));
    if (!text.ok()) return nullptr;
    return *text;
}

// The local text that a data request sends. A text still being read from the program it was
// copied in is waited for up to DESKTOP_READ_WAIT, and no longer once the channel has been let
// go (its session is ending).
SharedText text_for_server(AppClipboardContext &context) {
    using Clock = std::chrono::steady_clock;
    // Taken before the lock, so time spent waiting for the monitor to finish its own read counts
    // towards the limit.
    const auto deadline = Clock::now() + DESKTOP_READ_WAIT;
    std::lock_guard lock(context.read_clipboard.mutex);
    if (!context.read_clipboard.handle) return nullptr;
    for (;;) {
        // Rounded up, so 0.4 ms left still waits 1 ms. With 10,000 ms left the clamp gives a slice
        // of 50 ms; past the deadline it gives 0, so the clipboard is still asked once.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        auto text = context.read_clipboard.handle->read_text(
            std::clamp(left, std::chrono::milliseconds(0), RELEASE_CHECK));
        // A successful read ends the wait even when its text is null: an empty clipboard is
        // answered at once.
        if (text.ok()) return *text;
        // With 50 ms or less left, the read just made covered all the remaining time. Otherwise
        // the flag is checked between slices, so a stopped channel gives up the read lock after
        // about one slice, and a monitor blocked on that lock can then be joined.
        if (left <= RELEASE_CHECK || !context.active->active()) return nullptr;
    }
}

// Comparing the pointers first spares a byte comparison when both share one string. Two nulls are
// equal; a null and a text are not, even an empty text.
bool same_text(const SharedText &a, const SharedText &b) { return a == b || (a && b && *a == *b); }

// Polls until the flag is stopped, sleeping before each look. The thread owns its reference to the
// state, so the state outlives a release by the channel.
void run_monitor(SharedContext context, std::shared_ptr<MonitorFlag> active) {
    // Starts as an empty string rather than null, so an empty text found at the start is not
    // announced, while any other text already on the clipboard is.
    SharedText last_seen = std::make_shared<const std::string>();
    while (active->active() && active->sleep(POLL_INTERVAL)) {
        // A text still being read is looked at again at the next poll.
        auto text = read_local_text(context->read_clipboard);
        if (!text || same_text(text, last_seen)) continue;
        // Held to the end of this round, so a new server text cannot be recorded between the
        // comparison and the announcement.
        std::lock_guard server_lock(context->server_text->mutex);
        // The text is the server's own, written here by a data response; announcing it would send
        // it back. The record is used once: after the server's "abc" is seen, copying "x" and
        // later "abc" locally announces both.
        if (same_text(context->server_text->text, text)) {
            context->server_text->text.reset();
            last_seen = text;
            continue;
        }
        // Only a queued event marks the text as seen. If the queue refuses it, last_seen keeps its
        // old value and the next poll finds the same text changed again.
        if (context->input.try_send(RdpInputEvent{RdpInputEvent::ClipboardAnnounce{context->cliprdr}}) ==
            SendResult::Queued) {
            log()->debug("cliprdr: local clipboard changed, announcing to server (tab {})", context->tab);
            last_seen = text;
        } else {
            log()->debug("cliprdr: no active RDP input channel for tab {} yet — will retry next tick",
                         context->tab);
        }
    }
    log()->debug("cliprdr: monitor thread exiting");
}

// A failed request is still answered, with no data, so the server is not left waiting for a
// response.
UINT send_failure(CliprdrClientContext *cliprdr) {
    return ffi_cliprdr_send_data_response(cliprdr, nullptr, 0, CB_RESPONSE_FAIL);
}

}  // namespace

// An empty function is accepted and makes later opens fail. Channels already connected keep the
// handles they have.
void set_clipboard_opener(ClipboardOpener open) {
    std::lock_guard lock(opener().mutex);
    opener().open = std::move(open);
}

// Unicode wins wherever it stands: for CF_TEXT followed by CF_UNICODETEXT the loop notes the first
// and returns the second. A null list or a count of 0 gives none.
std::optional<uint32_t> choose_text_format(const CLIPRDR_FORMAT *formats, uint32_t count) {
    if (!formats) return std::nullopt;
    uint32_t examined = std::min(count, MAX_EXAMINED_FORMATS);
    bool has_text = false;
    for (uint32_t i = 0; i < examined; ++i) {
        if (formats[i].formatId == CF_UNICODETEXT_ID) return CF_UNICODETEXT_ID;
        if (formats[i].formatId == CF_TEXT_ID) has_text = true;
    }
    if (has_text) return CF_TEXT_ID;
    return std::nullopt;
}

std::optional<std::string> decode_server_text(uint32_t format, std::span<const uint8_t> data) {
    if (format == CF_TEXT_ID) {
        // Every trailing zero byte is cut, so the four bytes of "hi" with two terminators give
        // "hi". Zeros inside the text stay, and data of zeros alone is an empty text, not an
        // error.
        size_t end = data.size();
        while (end > 0 && data[end - 1] == 0) --end;
        std::string text(reinterpret_cast<const char *>(data.data()), end);
        // CF_TEXT bytes are taken as UTF-8 and refused when they are not; no code page conversion
        // is tried.
        if (!common::utf8::is_valid(text)) return std::nullopt;
        return text;
    }
    if (format == CF_UNICODETEXT_ID) {
        // UTF-16 comes in two-byte units, so an odd length is malformed; no data at all is refused
        // too.
        if (data.size() < 2 || data.size() % 2 != 0) return std::nullopt;
        // Zeros are cut in pairs only. For 68 00 00 00 the end moves from 4 to 2 and stops, as the
        // byte 68 is not zero; cutting single bytes would also take the high half of "h".
        size_t end = data.size();
        while (end >= 2 && data[end - 1] == 0 && data[end - 2] == 0) end -= 2;
        return text::utf16le_to_utf8(data.first(end));
    }
    return std::nullopt;
}

// Every format other than CF_TEXT is encoded as UTF-16, so callers must check the format first.
// "hi" becomes 3 bytes as CF_TEXT and 6 as CF_UNICODETEXT.
std::vector<uint8_t> encode_for_server(uint32_t format, const std::string &text) {
    std::vector<uint8_t> payload;
    if (format == CF_TEXT_ID) {
        payload.assign(text.begin(), text.end());
        payload.push_back(0);
        return payload;
    }
    payload = text::utf8_to_utf16le(text);
    payload.push_back(0);
    payload.push_back(0);
    return payload;
}

// Names a format only and carries no text; the server fetches the text with a data request, which
// reads the clipboard as it is by then.
UINT announce_text(CliprdrClientContext *cliprdr) {
    CLIPRDR_FORMAT format{};
    format.formatId = CF_UNICODETEXT_ID;
    format.formatName = nullptr;
    return ffi_cliprdr_send_format_list(cliprdr, &format, 1);
}

void app_cliprdr_connected(rdpContext *context, CliprdrClientContext *cliprdr) {
    if (!context || !cliprdr) return;
    SessionRecord *session = record_of(context);
    if (!session) return;
    SessionChannels &channels = session->clipboard();
    auto active = std::make_shared<MonitorFlag>();
    std::vector<MonitorState> stale;
    bool duplicate = false;
    {
        // The channel is registered before the slow steps below, with no thread yet, so that a
        // repeated connect is recognised and a disconnect meanwhile finds a flag to stop.
        std::lock_guard lock(channels.mutex);
        duplicate = channels.monitors.count(cliprdr) > 0;
        if (!duplicate) {
            for (auto &[channel, monitor] : channels.monitors) stale.push_back(monitor);
            channels.monitors.clear();
            channels.monitors.emplace(cliprdr, MonitorState{active, nullptr});
        }
    }
    if (duplicate) {
        log()->debug("cliprdr: duplicate ChannelConnected for already-registered context {} — ignored",
                     fmt::ptr(cliprdr));
        return;
    }
    // Joined without the lock, since a monitor may take a while to finish and callbacks need the
    // mutex to find their state. The replaced channels' states stay in the map until their own
    // release.
    for (const MonitorState &old : stale) old.stop_and_join();
    if (!stale.empty())
        log()->debug(
            "cliprdr: stopped {} stale monitor(s) for instance {} before registering its new context {}",
            stale.size(), fmt::ptr(context->instance), fmt::ptr(cliprdr));
    log()->debug("cliprdr: channel connected (instance {}, tab_id={})", fmt::ptr(context->instance),
                 session->tab());
    channels.set_current(cliprdr);

    auto state = std::make_shared<AppClipboardContext>(active, cliprdr, *session);
    // A failed open leaves the handle null and the connect goes on: server texts are then not
    // written, data requests are answered with a failure, and the monitor finds nothing to
    // announce.
    if (auto handle = open_clipboard(); handle.ok()) {
        state->write_clipboard.handle = std::move(*handle);
        log()->debug("cliprdr: desktop clipboard initialised");
    } else {
        log()->error("cliprdr: opening the desktop clipboard failed: {}; clipboard synchronisation is off",
                     handle.error().joined());
    }
    if (auto handle = open_clipboard(); handle.ok())
        state->read_clipboard.handle = std::move(*handle);
    else
        log()->error("cliprdr: reading the desktop clipboard is off for this session: {}",
                     handle.error().joined());

    {
        // The state and the custom pointer must both be in place before the callbacks are
        // installed, because a callback reaches its state through them.
        std::lock_guard lock(channels.mutex);
        channels.states.insert_or_assign(cliprdr, state);
    }
    cliprdr->custom = &channels;
    ffi_cliprdr_set_callbacks(cliprdr, app_cliprdr_monitor_ready, app_cliprdr_server_format_list,
                              app_cliprdr_server_format_data_request,
                              app_cliprdr_server_format_data_response);
    try {
        // A handle dropped without a join (process exit with a session still open) lets the
        // thread go rather than end the process.
        std::shared_ptr<std::thread> thread(new std::thread(run_monitor, state, active),
                                            [](std::thread *handle) {
                                                if (handle->joinable()) handle->detach();
                                                delete handle;
                                            });
        // A disconnect or a newer connect may have removed the entry while the handles were
        // opened. The flag is compared as well as the key, because the same channel address may
        // have been registered again with another flag.
        bool attached = false;
        {
            std::lock_guard lock(channels.mutex);
            auto it = channels.monitors.find(cliprdr);
            if (it != channels.monitors.end() && it->second.active == active) {
                it->second.thread = thread;
                attached = true;
            }
        }
        // No entry holds this thread, so nobody else would join it; it is stopped here.
        if (!attached) MonitorState{active, thread}.stop_and_join();
    } catch (const std::system_error &error) {
        log()->error(
            "cliprdr: the local clipboard monitor could not start ({}); local changes go unannounced",
            error.what());
    }
}

// The monitor is joined first, so it queues no further announcement for this channel once the
// state is released. A callback still running keeps its own copy of the state.
void app_cliprdr_disconnected(rdpContext *context, CliprdrClientContext *cliprdr) {
    if (!context || !cliprdr) return;
    log()->debug("cliprdr: channel disconnected (instance {})", fmt::ptr(context->instance));
    SessionRecord *session = record_of(context);
    if (session) deactivate_monitor_state(*session, cliprdr);
    release_channel_reference(cliprdr);
    if (session) session->clipboard().clear_current_if(cliprdr);
}

UINT app_cliprdr_monitor_ready(CliprdrClientContext *cliprdr, const CLIPRDR_MONITOR_READY *) {
    if (!cliprdr) return CHANNEL_RC_OK;
    log()->debug("cliprdr: MonitorReady received");
    // The clipboard protocol expects the capabilities before the first format list. That list is
    // sent even when the local clipboard is empty; a request that follows then gets a failure.
    ffi_cliprdr_send_capabilities(cliprdr, GENERAL_FLAGS);
    announce_text(cliprdr);
    return CHANNEL_RC_OK;
}

UINT app_cliprdr_server_format_list(CliprdrClientContext *cliprdr, const CLIPRDR_FORMAT_LIST *list) {
    if (!cliprdr || !list) return CHANNEL_RC_OK;
    log()->debug("cliprdr: ServerFormatList received, {} formats", list->numFormats);
    // The list is acknowledged before it is examined, so empty lists and lists without text are
    // answered too.
    ffi_cliprdr_send_format_list_response(cliprdr, CB_RESPONSE_OK);
    if (list->numFormats == 0 || !list->formats) return CHANNEL_RC_OK;
    if (list->numFormats > MAX_EXAMINED_FORMATS)
        log()->warn("cliprdr: ServerFormatList advertised {} formats, exceeding cap {} — truncating",
                    list->numFormats, MAX_EXAMINED_FORMATS);
    auto format = choose_text_format(list->formats, list->numFormats);
    if (!format) {
        log()->debug("cliprdr: no text format in server format list, skipping data request");
        return CHANNEL_RC_OK;
    }
    log()->debug("cliprdr: requesting server data for format {}", *format);
    // Stored before the request goes out, because the response does not name its format and may
    // arrive on the channel as soon as the request is sent.
    if (auto context = context_of(cliprdr)) context->requested_format = *format;
    ffi_cliprdr_send_data_request(cliprdr, *format);
    return CHANNEL_RC_OK;
}

UINT app_cliprdr_server_format_data_request(CliprdrClientContext *cliprdr,
                                            const CLIPRDR_FORMAT_DATA_REQUEST *request) {
    if (!cliprdr || !request) return CHANNEL_RC_OK;
    uint32_t format = request->requestedFormatId;
    log()->debug("cliprdr: ServerFormatDataRequest, format_id={}", format);
    if (format != CF_TEXT_ID && format != CF_UNICODETEXT_ID) {
        send_failure(cliprdr);
        return CHANNEL_RC_OK;
    }
    // The state is missing once the channel has released it; the request then gets a failure like
    // one for an empty clipboard.
    auto context = context_of(cliprdr);
    auto text = context ? text_for_server(*context) : nullptr;
    if (!text) {
        log()->debug("cliprdr: no local clipboard text to send to server");
        send_failure(cliprdr);
        return CHANNEL_RC_OK;
    }
    log()->debug("cliprdr: sending {} bytes of local clipboard to server", text->size());
    std::vector<uint8_t> payload = encode_for_server(format, *text);
    // The cap is below the largest 32-bit value, so the cast of the size further down loses
    // nothing.
    if (payload.size() > MAX_CLIENT_PAYLOAD) {
        send_failure(cliprdr);
        return CHANNEL_RC_OK;
    }
    ffi_cliprdr_send_data_response(cliprdr, payload.data(), UINT32(payload.size()), CB_RESPONSE_OK);
    return CHANNEL_RC_OK;
}

UINT app_cliprdr_server_format_data_response(CliprdrClientContext *cliprdr,
                                             const CLIPRDR_FORMAT_DATA_RESPONSE *response) {
    if (!cliprdr || !response) return CHANNEL_RC_OK;
    uint32_t length = response->common.dataLen;
    log()->debug("cliprdr: ServerFormatDataResponse, flags={}, len={}", response->common.msgFlags, length);
    if (response->common.msgFlags != CB_RESPONSE_OK || length == 0 || !response->requestedFormatData)
        return CHANNEL_RC_OK;
    if (length > MAX_SERVER_PAYLOAD) {
        log()->warn("cliprdr: server clipboard payload {} bytes exceeds cap — ignored", length);
        return CHANNEL_RC_OK;
    }
    auto context = context_of(cliprdr);
    if (!context) return CHANNEL_RC_OK;
    // Before any request the stored format is 0, which the decoder refuses, so an unrequested
    // response changes nothing.
    auto decoded = decode_server_text(context->requested_format,
                                      std::span<const uint8_t>(response->requestedFormatData, length));
    if (!decoded) {
        log()->debug("cliprdr: the server's data is no text of format {}; ignored",
                     context->requested_format.load());
        return CHANNEL_RC_OK;
    }
    const SharedText text = std::make_shared<const std::string>(std::move(*decoded));
    decoded.reset();
    log()->debug("cliprdr: writing {} chars from server to local clipboard", text->size());
    {
        // Recorded before the clipboard is written. In the other order a poll between the two
        // steps would take the server's text for a local copy and announce it.
        std::lock_guard lock(context->server_text->mutex);
        context->server_text->text = text;
    }
    std::lock_guard lock(context->write_clipboard.mutex);
    if (!context->write_clipboard.handle) {
        log()->debug("cliprdr: no desktop clipboard to write the server's text to");
        return CHANNEL_RC_OK;
    }
    if (auto written = context->write_clipboard.handle->write_text(text); !written.ok())
        log()->error("cliprdr: writing the local clipboard failed: {}", written.error().joined());
    else
        log()->debug("cliprdr: local clipboard updated from server");
    return CHANNEL_RC_OK;
}

// The entry is taken out under the lock and joined outside it. The copy shares the flag and the
// thread with the entry, and a second call for the same channel finds nothing and returns false.
bool deactivate_monitor_state(SessionRecord &session, CliprdrClientContext *cliprdr) {
    SessionChannels &channels = session.clipboard();
    std::optional<MonitorState> removed;
    {
        std::lock_guard lock(channels.mutex);
        auto it = channels.monitors.find(cliprdr);
        if (it != channels.monitors.end()) {
            removed = it->second;
            channels.monitors.erase(it);
        }
    }
    if (removed) removed->stop_and_join();
    log()->debug("cliprdr: monitor deactivated for context {}", fmt::ptr(cliprdr));
    return removed.has_value();
}

void deactivate_all_clipboard(SessionRecord &session) {
    SessionChannels &channels = session.clipboard();
    // The current channel gets the same steps in the same order as a disconnect.
    if (CliprdrClientContext *current = channels.current_channel()) {
        deactivate_monitor_state(session, current);
        release_channel_reference(current);
        channels.clear_current_if(current);
    }
    // Swapping empties the map in one step under the lock, so each leftover monitor can be joined
    // without holding it.
    std::map<CliprdrClientContext *, MonitorState> leftovers;
    {
        std::lock_guard lock(channels.mutex);
        leftovers.swap(channels.monitors);
    }
    for (auto &[cliprdr, state] : leftovers) {
        state.stop_and_join();
        log()->warn(
            "cliprdr: monitor for context {} of tab {} stopped at session end; its disconnect event was "
            "likely "
            "missed, so the reference held by that channel is not released",
            fmt::ptr(cliprdr), session.tab());
    }
}

}  // namespace rdp::clipboard
