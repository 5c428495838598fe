#pragma once

#include "common/bounded_queue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

typedef struct s_cliprdr_client_context CliprdrClientContext;

// Values that cross between the UI side and an RDP session thread.
namespace rdp {

// A session tab's id, as the UI numbers its tabs.
using TabId = uint32_t;

// One input request for a session thread. The variant index is the event's tag.
struct RdpInputEvent {
    struct Mouse {
        uint16_t flags = 0;
        uint16_t x = 0;
        uint16_t y = 0;
    };
    struct Keyboard {
        uint32_t scancode = 0;  // RDP_SCANCODE_*: the set-1 code and the extended flag, as FreeRDP has it
        bool down = true;
    };
    struct Unicode {
        uint16_t flags = 0;
        uint16_t code = 0;
    };
    struct Synchronize {
        uint32_t flags = 0;
    };
    struct Resize {
        uint32_t width = 0;
        uint32_t height = 0;
    };
    // The local clipboard changed; the session thread announces text on this channel.
    struct ClipboardAnnounce {
        CliprdrClientContext *cliprdr = nullptr;
    };
    // The keyboard left the tab: the session thread lets go of every key and button its input
    // holds down on the server.
    struct ReleaseHeld {};

    std::variant<Mouse, Keyboard, Unicode, Synchronize, Resize, ClipboardAnnounce, ReleaseHeld> value;

    uint16_t tag() const { return static_cast<uint16_t>(value.index()); }
};

// A remote cursor image: width x height x 4 bytes of RGBA (straight alpha), rows packed.
struct PointerShape {
    std::vector<uint8_t> rgba;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t hotspot_x = 0;
    uint32_t hotspot_y = 0;
};

inline constexpr uint32_t MAX_POINTER_SIDE = 384;
inline constexpr size_t INPUT_QUEUE_CAPACITY = 512;

// The desktop size, colour quality and rendering scale one session asks for.
struct RequestedView {
    uint32_t width = 1920;
    uint32_t height = 1080;
    uint32_t quality = 1;             // 0 Poor, 1 Medium, 2 Good, 3 Best
    uint32_t resolution_scale = 100;  // percent, 50..100
    bool operator==(const RequestedView &) const = default;
};

// A rectangle of a frame, in pixels.
struct FrameRect {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const FrameRect &) const = default;
};

// One finished paint: the session's drawing buffer, `height` rows of `stride` bytes whose first
// width x 4 bytes are pixels (blue, green, red and a filler byte), and the rectangles painted
// since the last one, each inside the frame. Valid during the frame sink's call only, except that
// `buffer`, when set, keeps the bytes themselves alive for whoever shows them where they are: the
// session goes on drawing into them, under its paint lock.
struct FrameUpdate {
    uint32_t width = 0, height = 0, stride = 0;
    std::span<const uint8_t> bytes;
    std::span<const FrameRect> damage;
    std::shared_ptr<const uint8_t[]> buffer;
};

using FrameSink = std::function<void(const FrameUpdate &update)>;
// Cursor sink: a shape, or none when no remote cursor image is to be drawn.
using PointerSink = std::function<void(const std::optional<PointerShape> &shape)>;

// The audio devices a session asked for and could not open on this computer, as bits.
enum MissingAudio : uint8_t { MISSING_PLAYBACK = 1, MISSING_CAPTURE = 2 };
// Told every device missing so far, each time one more goes missing.
using MissingAudioSink = std::function<void(uint8_t missing)>;

using InputQueue = common::BoundedQueue<RdpInputEvent>;

enum class SendResult { Queued, Full, Disconnected };

// Sending end of a tab's input queue. Copies share the queue.
class InputSender {
public:
    // `queued` is called after each event or events queued, e.g. to wake the receiver.
    explicit InputSender(std::shared_ptr<InputQueue> queue, std::function<void()> queued = {})
        : queue_(std::move(queue)), queued_(std::move(queued)) {}
    // Never blocks; a full queue hands the event back by dropping it.
    SendResult try_send(RdpInputEvent event) const {
        if (queue_->closed()) return SendResult::Disconnected;
        if (queue_->try_push(std::move(event))) return was_queued();
        return queue_->closed() ? SendResult::Disconnected : SendResult::Full;
    }
    // Every event or none of them.
    SendResult try_send_all(std::vector<RdpInputEvent> events) const {
        if (queue_->closed()) return SendResult::Disconnected;
        if (queue_->try_push_all(std::move(events))) return was_queued();
        return queue_->closed() ? SendResult::Disconnected : SendResult::Full;
    }
    // False once the receiving end is gone.
    bool open() const { return !queue_->closed(); }

private:
    SendResult was_queued() const {
        if (queued_) queued_();
        return SendResult::Queued;
    }

    std::shared_ptr<InputQueue> queue_;
    std::function<void()> queued_;
};

// Receiving end: dropping it closes the queue, so senders then see Disconnected.
class InputReceiver {
public:
    explicit InputReceiver(std::shared_ptr<InputQueue> queue) : queue_(std::move(queue)) {}
    InputReceiver(InputReceiver &&) = default;
    InputReceiver &operator=(InputReceiver &&) = default;
    InputReceiver(const InputReceiver &) = delete;
    InputReceiver &operator=(const InputReceiver &) = delete;
    ~InputReceiver() {
        if (queue_) queue_->close();
    }
    std::optional<RdpInputEvent> try_recv() { return queue_ ? queue_->try_pop() : std::nullopt; }

private:
    std::shared_ptr<InputQueue> queue_;
};

inline std::pair<InputSender, InputReceiver> make_input_channel(size_t capacity = INPUT_QUEUE_CAPACITY,
                                                                std::function<void()> queued = {}) {
    auto queue = std::make_shared<InputQueue>(capacity);
    return {InputSender(queue, std::move(queued)), InputReceiver(queue)};
}

}  // namespace rdp
