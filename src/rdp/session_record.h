#pragma once

#include "common/wake_event.h"
#include "rdp/clipboard_channels.h"
#include "rdp/desktop_size.h"
#include "rdp/held_on_server.h"
#include "rdp/layout_pacer.h"
#include "rdp/server_watch.h"
#include "rdp/types.h"

#include <freerdp/client/disp.h>
#include <freerdp/codec/color.h>
#include <freerdp/freerdp.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rdp {

// FreeRDP's drawing buffer holds the server surfaces' own pixel order: any other makes FreeRDP
// convert every pixel it draws. The rows are packed.
inline constexpr uint32_t DRAWING_FORMAT = PIXEL_FORMAT_BGRX32;
inline constexpr uint32_t DRAWING_BYTES_PER_PIXEL = 4;

// Everything of one tab's RDP session: what it asked for, its input queue, its desktop sizes,
// its channels, its frame and cursor sinks and the lock that keeps a paint apart from a resize.
// The UI side creates one per tab and holds it for as long as the tab's session runs; FreeRDP's
// callbacks reach it through the session's extended context (`record_of`).
class SessionRecord {
public:
    // The desktop starts at the requested size (each side clamped to 200..8192), which is also
    // the size the view wants until it asks for another. The input queue holds `input_capacity`
    // events.
    SessionRecord(TabId tab, RequestedView view, FrameSink frame_sink = {}, PointerSink pointer_sink = {},
                  MissingAudioSink missing_audio_sink = {}, size_t input_capacity = INPUT_QUEUE_CAPACITY);
    SessionRecord(const SessionRecord &) = delete;
    SessionRecord &operator=(const SessionRecord &) = delete;

    TabId tab() const { return tab_; }
    const RequestedView &requested_view() const { return view_; }

    // Raised when the tab is closed or the program ends; the session then disconnects.
    void request_stop() {
        stop_.store(true);
        wake_.wake();
    }
    bool stop_requested() const { return stop_.load(); }

    // Wakes the session's thread from its wait on the server: queued input and a stop request do,
    // and so does a tab brought to the front.
    const common::WakeEvent &wake() const { return wake_; }

    // The sending end of the input queue; the session takes the receiving end once, and its
    // senders see Disconnected once the session has dropped it.
    const InputSender &input() const { return input_sender_; }
    InputReceiver take_input() { return std::move(input_receiver_); }
    void close_input() { take_input(); }
    // What the input sent so far holds down on the server; the session's thread only.
    HeldOnServer &held_on_server() { return held_on_server_; }
    // Has the session's thread let go of all it holds down on the server, after the input queued
    // before: through the queue, and past it when the queue is full. Never blocks.
    void release_held_input();
    // Whether a release that the full queue did not take is due; clears it. The session's thread
    // only.
    bool take_due_release() { return release_due_.exchange(false); }

    // The remote desktop as last painted (the requested size before the first paint).
    DesktopSize desktop_size() const;
    // Stores the painted size; the previous one when it differed.
    std::optional<DesktopSize> record_painted_size(uint32_t width, uint32_t height);
    // Whether anything has been painted yet.
    bool painted() const;
    // The monitor layouts the display-control channel sends, and the desktop size the view wants.
    LayoutPacer &layouts() { return layouts_; }

    // The shared folders this session added, and whether each is read-only. A drive device that
    // FreeRDP is asked for is served only for one of them.
    void add_shared_drive(std::string name, std::string path, bool read_only);
    std::optional<bool> shared_drive_read_only(std::string_view name, std::string_view path) const;

    // The display-control channel, while it is connected.
    DispClientContext *disp() const;
    void set_disp(DispClientContext *disp);
    clipboard::SessionChannels &clipboard() { return clipboard_; }
    // The server's side of the connection: its traffic and the connect's wait on it.
    ServerWatch &server() { return server_; }

    // Calls the sinks; nothing when the record has none. The frame sink is called under the
    // paint lock.
    void deliver_frame(const FrameUpdate &update) const;
    void deliver_pointer(const std::optional<PointerShape> &shape) const;
    // An audio device of this computer that the session could not open (any channel thread);
    // the sink hears of each device once.
    void note_missing_audio(MissingAudio device);
    uint8_t missing_audio() const { return missing_audio_.load(); }

    // Held while FreeRDP draws into the drawing buffer (from BeginPaint to the end of EndPaint), while
    // the window reads it and while the buffer is replaced or freed. The window shares it, to read
    // the buffer it shows under it.
    std::recursive_mutex &paint_lock() { return *paint_lock_; }
    const std::shared_ptr<std::recursive_mutex> &shared_paint_lock() const { return paint_lock_; }
    // BeginPaint takes the paint lock and EndPaint lets it go; the session's thread only. A paint
    // that FreeRDP left open is closed by `end_open_paints`, so that the window never waits on it.
    void begin_paint() {
        paint_lock_->lock();
        ++open_paints_;
    }
    void end_paint() {
        if (open_paints_ == 0) return;
        --open_paints_;
        paint_lock_->unlock();
    }
    void end_open_paints() {
        while (open_paints_ > 0) end_paint();
    }
    // The buffer FreeRDP draws the desktop into, of width x height pixels, shared with whoever shows
    // it. Replacing it hands back the previous one, to be let go once FreeRDP no longer draws into
    // it; an empty buffer releases it.
    using DrawingBuffer = std::shared_ptr<uint8_t[]>;
    static DrawingBuffer new_drawing_buffer(size_t bytes);
    DrawingBuffer replace_drawing_buffer(DrawingBuffer next, uint32_t width = 0, uint32_t height = 0) {
        drawing_width_ = next ? width : 0;
        drawing_height_ = next ? height : 0;
        return std::exchange(drawing_buffer_, std::move(next));
    }
    uint8_t *drawing_buffer() const { return drawing_buffer_.get(); }
    // The buffer as a frame with no damage (empty when there is none), read while the paint lock
    // is held.
    FrameUpdate drawing() const;
    // The rectangles of one paint, kept between paints so that a paint allocates nothing.
    std::vector<FrameRect> &paint_damage() { return paint_damage_; }
    // The largest bitmap the GDI's planar decoder is made for (bitmap_planar.h); the session's
    // thread only.
    DesktopSize &planar_size() { return planar_size_; }
    // How far to the right and down the surface commands reach that the graphics pipeline's planar
    // decoder is made for; the session's thread only.
    DesktopSize &pipeline_planar_size() { return pipeline_planar_size_; }

    // The session's FreeRDP instance while it exists, and whether its connection is up.
    freerdp *instance() const { return instance_.load(); }
    void set_instance(freerdp *instance) { instance_.store(instance); }
    freerdp *connected_instance() const { return connected_.load() ? instance_.load() : nullptr; }
    void set_connected(bool connected) { connected_.store(connected); }

private:
    SessionRecord(TabId tab, RequestedView view, FrameSink frame_sink, PointerSink pointer_sink,
                  MissingAudioSink missing_audio_sink, std::pair<InputSender, InputReceiver> input);

    const TabId tab_;
    const RequestedView view_;
    const FrameSink frame_sink_;
    const PointerSink pointer_sink_;
    const MissingAudioSink missing_audio_sink_;
    std::atomic<uint8_t> missing_audio_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> release_due_{false};
    common::WakeEvent wake_;
    InputSender input_sender_;
    InputReceiver input_receiver_;
    HeldOnServer held_on_server_;
    std::atomic<freerdp *> instance_{nullptr};
    std::atomic<bool> connected_{false};

    mutable std::mutex mutex_;  // the painted size, the writable drives and the display-control channel
    DesktopSize desktop_size_;
    bool painted_ = false;
    struct SharedDrive {
        std::string name, path;
        bool read_only;
    };
    std::vector<SharedDrive> shared_drives_;
    DispClientContext *disp_ = nullptr;

    LayoutPacer layouts_;
    clipboard::SessionChannels clipboard_;
    ServerWatch server_;
    const std::shared_ptr<std::recursive_mutex> paint_lock_ = std::make_shared<std::recursive_mutex>();
    uint32_t open_paints_ = 0;
    DrawingBuffer drawing_buffer_;
    uint32_t drawing_width_ = 0, drawing_height_ = 0;
    std::vector<FrameRect> paint_damage_;
    DesktopSize planar_size_;
    DesktopSize pipeline_planar_size_;
};

// FreeRDP's context extended by the session's record, as FreeRDP allocates it when the
// instance's ContextSize is this struct's size.
struct SessionContext {
    rdpContext context;
    SessionRecord *record;
};

// The record of a context or instance created for a session; null for any other.
SessionRecord *record_of(rdpContext *context);
SessionRecord *record_of(freerdp *instance);

// The RDP side of the tab in front (common/active_tab.h), whose session is a SessionRecord.
// Brings the tab to the front; a null session (an id that no session has) puts none in front.
void activate_tab(TabId tab, std::shared_ptr<SessionRecord> session);
// The session in front, or null.
std::shared_ptr<SessionRecord> active_session();
// The instance of the session in front while its connection is up, or null.
freerdp *active_instance();

}  // namespace rdp
