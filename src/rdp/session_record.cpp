/*
 * Carries one session's state between the UI side and the session's thread. Input goes in through
 * a queue whose callback wakes that thread; frames, cursors and missing-audio bits go out through
 * optional sinks. A mutex guards the painted size, the shared drives and the display channel,
 * while the release flag and the audio bits are atomic. The free functions at the end find a
 * record from a FreeRDP context or from the tab in front.
 */
#include "rdp/session_record.h"

#include "common/active_tab.h"

#include <algorithm>

namespace rdp {

// The callback keeps `this`, so the record must stay at one address. It runs only when an event is
// queued, by which time `wake_` exists.
SessionRecord::SessionRecord(TabId tab, RequestedView view, FrameSink frame_sink, PointerSink pointer_sink,
                             MissingAudioSink missing_audio_sink, size_t input_capacity)
    : SessionRecord(tab, view, std::move(frame_sink), std::move(pointer_sink), std::move(missing_audio_sink),
                    make_input_channel(input_capacity, [this] { wake_.wake(); })) {}

SessionRecord::SessionRecord(TabId tab, RequestedView view, FrameSink frame_sink, PointerSink pointer_sink,
                             MissingAudioSink missing_audio_sink, std::pair<InputSender, InputReceiver> input)
    : tab_(tab),
      view_(view),
      frame_sink_(std::move(frame_sink)),
      pointer_sink_(std::move(pointer_sink)),
      missing_audio_sink_(std::move(missing_audio_sink)),
      input_sender_(std::move(input.first)),
      input_receiver_(std::move(input.second)),
      desktop_size_(clamp_desktop_side(view.width), clamp_desktop_side(view.height)),
      layouts_(DesktopSize{view.width, view.height}) {}

FrameUpdate SessionRecord::drawing() const {
    // Packed rows: a width of 1920 gives 7680 bytes. The product with the height is taken in
    // size_t so that it cannot wrap at 32 bits.
    const uint32_t stride = drawing_width_ * DRAWING_BYTES_PER_PIXEL;
    return {drawing_width_,
            drawing_height_,
            stride,
            std::span<const uint8_t>(drawing_buffer_.get(), size_t(stride) * drawing_height_),
            {},
            drawing_buffer_};
}

DesktopSize SessionRecord::desktop_size() const {
    std::lock_guard lock(mutex_);
    return desktop_size_;
}

// A first paint at exactly the starting size returns none too, so only `painted()` tells that it
// happened.
std::optional<DesktopSize> SessionRecord::record_painted_size(uint32_t width, uint32_t height) {
    std::lock_guard lock(mutex_);
    painted_ = true;
    if (desktop_size_ == DesktopSize{width, height}) return std::nullopt;
    return std::exchange(desktop_size_, DesktopSize{width, height});
}

bool SessionRecord::painted() const {
    std::lock_guard lock(mutex_);
    return painted_;
}

void SessionRecord::add_shared_drive(std::string name, std::string path, bool read_only) {
    std::lock_guard lock(mutex_);
    shared_drives_.push_back({std::move(name), std::move(path), read_only});
}

// Name and path must both match, and the first match decides. None means no such drive, which
// differs from false, a writable one.
std::optional<bool> SessionRecord::shared_drive_read_only(std::string_view name,
                                                          std::string_view path) const {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(shared_drives_.begin(), shared_drives_.end(), [&](const SharedDrive &drive) {
        return drive.name == name && drive.path == path;
    });
    if (it == shared_drives_.end()) return std::nullopt;
    return it->read_only;
}

DispClientContext *SessionRecord::disp() const {
    std::lock_guard lock(mutex_);
    return disp_;
}

void SessionRecord::set_disp(DispClientContext *disp) {
    std::lock_guard lock(mutex_);
    disp_ = disp;
}

void SessionRecord::deliver_frame(const FrameUpdate &update) const {
    if (frame_sink_) frame_sink_(update);
}

// The bytes start out indeterminate, not zeroed.
SessionRecord::DrawingBuffer SessionRecord::new_drawing_buffer(size_t bytes) {
    return std::make_shared_for_overwrite<uint8_t[]>(bytes);
}

void SessionRecord::deliver_pointer(const std::optional<PointerShape> &shape) const {
    if (pointer_sink_) pointer_sink_(shape);
}

void SessionRecord::note_missing_audio(MissingAudio device) {
    // Setting the bit and reading the old ones is one atomic step, so of two threads reporting the
    // same device only one calls the sink. With playback (1) already noted, capture (2) sends 3; a
    // repeat sends nothing.
    const uint8_t before = missing_audio_.fetch_or(device);
    if ((before & device) == 0 && missing_audio_sink_) missing_audio_sink_(uint8_t(before | device));
}

void SessionRecord::release_held_input() {
    // A queued event has already woken the thread, and a disconnected queue has no receiver left
    // to act on it.
    if (input_sender_.try_send({RdpInputEvent::ReleaseHeld{}}) != SendResult::Full) return;
    // Set before the wake, so that the woken thread finds the release due.
    release_due_.store(true);
    wake_.wake();
}

SessionRecord *record_of(rdpContext *context) {
    // Only an instance created for a session allocates the extended context.
    if (!context || !context->instance || context->instance->ContextSize != sizeof(SessionContext))
        return nullptr;
    // The cast holds because `context` is the first member of SessionContext; the size check above
    // must come first, since a plain context has no `record` behind it.
    return reinterpret_cast<SessionContext *>(context)->record;
}

SessionRecord *record_of(freerdp *instance) { return instance ? record_of(instance->context) : nullptr; }

void activate_tab(TabId tab, std::shared_ptr<SessionRecord> session) {
    // Kept because `session` is moved away on the next line, and the wake has to follow the switch
    // of tabs.
    const std::shared_ptr<SessionRecord> front = session;
    common::activate_tab(static_cast<int32_t>(tab), std::move(session));
    // Its thread shows the whole current picture at once.
    if (front) front->wake().wake();
}

std::shared_ptr<SessionRecord> active_session() {
    // Unchecked cast: whatever is put in front must be a SessionRecord, as `activate_tab` ensures
    // by its parameter type.
    return std::static_pointer_cast<SessionRecord>(common::active_session());
}

freerdp *active_instance() {
    auto session = active_session();
    return session ? session->connected_instance() : nullptr;
}

}  // namespace rdp
