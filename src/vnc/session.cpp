#include "vnc/session.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "common/bounded_queue.h"
#include "common/wake_event.h"
#include "vnc/messages.h"
#include "vnc/session_setup.h"
#include "vnc/tight.h"
#include "vnc/zrle.h"

namespace vnc {

struct VncSession::Shared {
    explicit Shared(bool view_only_at_start) : view_only(view_only_at_start) {}

    common::BoundedQueue<std::vector<uint8_t>> commands{COMMAND_QUEUE_CAPACITY};
    std::atomic<bool> stop{false};
    std::atomic<bool> view_only;
    std::atomic<bool> takes_key_codes{false};
    // The session runs: its worker writes what is queued.
    std::atomic<bool> running{false};
    // The owner left: the worker writes what is queued and ends.
    std::atomic<bool> leaving{false};
    std::atomic<bool> finished{false};
    std::mutex end_mutex;
    std::condition_variable ended;  // told once `finished` is set
    // Wakes the worker from its wait on the server: queued input, a desktop size, the stop.
    common::WakeEvent wake;

    // Held by the worker while it writes the framebuffer's pixels, and by the view while it reads.
    // Shared with whoever draws the pixels, which may outlive the session.
    std::shared_ptr<std::recursive_mutex> frame_mutex = std::make_shared<std::recursive_mutex>();
    SharedFrameState frame;

    std::mutex socket_mutex;
    int socket = -1;  // a duplicate of the connected socket, shut down by stop()

    struct SizeRequest {
        uint16_t width, height;
        std::chrono::steady_clock::time_point at;
    };
    std::mutex size_mutex;
    std::optional<SizeRequest> desired_size;
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t FRAMEBUFFER_UPDATE = 0;

// A password that is overwritten with zeros however its holder ends. Copies, never moves, so
// that no bytes of it stay behind in a moved-from string's own buffer.
struct WipedSecret {
    std::string text;
    explicit WipedSecret(std::string &source) : text(source) { wipe(source); }
    WipedSecret(WipedSecret &&other) noexcept : text(other.text) { wipe(other.text); }
    ~WipedSecret() { wipe(text); }
};

class Worker {
public:
    Worker(VncSession::Shared &shared, VncConfig config, std::string &password, CertCheck check,
           NoticeCallback notices)
        : s_(shared),
          config_(std::move(config)),
          password_(password),
          check_(std::move(check)),
          notify_(std::move(notices)) {}

    void run() {
        std::optional<std::string> error;
        try {
            auto done = body();
            if (!done && !s_.stop.load()) error = done.error().display();
        } catch (...) {
            error = WORKER_PANIC_TEXT;
        }
        wipe(password_);
        release();
        try {
            notify_(notice::Ended{std::move(error)});
        } catch (...) {
        }
    }

private:
    VncResult<void> body() {
        auto tcp = connect_tcp(config_.host, config_.port, &s_.stop);
        if (!tcp) return std::move(tcp).error();
        share_socket((*tcp)->fd());
        if (s_.stop.load()) return {};

        auto established = run_handshake(std::move(*tcp), config_, password_, check_);
        wipe(password_);
        if (!established) return std::move(established).error();
        transport_ = std::move(established->transport);
        tls_ = established->tls;
        share_framebuffer(std::move(established->init.framebuffer));
        notify_(notice::Connected{established->init.desktop_name, fb_->width(), fb_->height()});
        VNC_TRY(write_now(encode_fb_update_request(false, 0, 0, fb_->width(), fb_->height())));
        if (s_.stop.load()) return {};

        auto ran = run_session();
        if (!ran) return lost_if_unacknowledged(std::move(ran).error());
        return {};
    }

    VncResult<void> run_session() {
        ZrleDecoder zrle;
        TightDecoder tight;
        heard_from_server();
        s_.running.store(true);
        while (!s_.stop.load()) {
            s_.wake.clear();
            // What the owner queued before it left is all in the queue by now.
            if (s_.leaving.load()) return write_all_queued();
            VNC_TRY(write_queued());
            VNC_TRY(check_server_alive());
            auto readable = transport_->wait_readable(wait_for_server(), s_.wake.fd());
            if (!readable) return std::move(readable).error();
            if (!*readable) continue;
            transport_->set_io_timeout(MESSAGE_POLL_TIMEOUT);
            auto type = transport_->poll_byte(MESSAGE_POLL_TIMEOUT);
            if (!type) return std::move(type).error();
            if (!*type) continue;
            transport_->set_io_timeout(MESSAGE_BODY_TIMEOUT);
            // The next update is asked for as soon as this one starts to arrive, so that the server
            // prepares it while this one is read and decoded.
            const bool asked_ahead = **type == FRAMEBUFFER_UPDATE && !continuous_;
            if (asked_ahead) VNC_TRY(request_update());
            auto message = read_server_message_of_type(**type, *transport_, *fb_, zrle, tight, config_.depth);
            if (!message) return std::move(message).error();
            heard_from_server();
            VNC_TRY(act(std::move(*message), asked_ahead));
        }
        return {};
    }

    VncResult<void> act(ServerMessage message, bool asked_ahead) {
        if (std::holds_alternative<Bell>(message)) {
            notify_(notice::Bell{});
            return {};
        }
        if (auto *fence = std::get_if<Fence>(&message)) {
            takes_fences_ = true;
            return fence->flags & FENCE_REQUEST ? write_now(encode_fence_answer(*fence)) : VncResult<void>{};
        }
        if (std::holds_alternative<EndOfContinuousUpdates>(message)) return continuous_updates_ended();
        if (auto *cut = std::get_if<ServerCutText>(&message)) {
            if (config_.clipboard && !cut->text.empty()) notify_(notice::ServerCutText{std::move(cut->text)});
            return {};
        }
        auto &update = std::get<FramebufferUpdate>(message);
        if (update.screen) screen_ = update.screen;
        if (update.takes_key_codes) s_.takes_key_codes.store(true);
        const bool resized = update.desktop_size.has_value();
        std::shared_ptr<const CursorImage> cursor;
        if (update.cursor) cursor = std::make_shared<const CursorImage>(std::move(*update.cursor));
        publish(std::move(cursor));
        if (resized) notify_(notice::Resized{fb_->width(), fb_->height()});
        if (update.desktop_name) notify_(notice::DesktopName{std::move(*update.desktop_name)});
        notify_(notice::Frame{});
        // A request asked ahead covers the desktop at its size before this update.
        // Continuous updates go on by themselves, for the area last enabled.
        if (continuous_) return resized ? enable_continuous_updates() : VncResult<void>{};
        return asked_ahead && !resized ? VncResult<void>{} : request_update();
    }

    // The server's first EndOfContinuousUpdates offers them: they are taken, once. A later one
    // means the server stopped them: updates are asked for again.
    VncResult<void> continuous_updates_ended() {
        if (continuous_) {
            continuous_ = false;
            return request_update();
        }
        if (continuous_offered_) return {};
        continuous_offered_ = continuous_ = true;
        return enable_continuous_updates();
    }

    VncResult<void> enable_continuous_updates() {
        return write_now(encode_enable_continuous_updates(0, 0, fb_->width(), fb_->height()));
    }

    VncResult<void> request_update() {
        return write_now(encode_fb_update_request(true, 0, 0, fb_->width(), fb_->height()));
    }

    // A server that has been silent since the user's input is asked, where it takes fences,
    // whether it is still there; no answer within LIVENESS_BOUND ends the session. Nothing else
    // in the protocol obliges a server to answer input.
    VncResult<void> check_server_alive() {
        if (!takes_fences_ || !input_unanswered_) return {};
        const auto now = Clock::now();
        if (!question_sent_) {
            if (now - last_heard_ < LIVENESS_QUESTION_AFTER) return {};
            question_sent_ = now;
            return write_now(encode_fence_request());
        }
        if (now - *question_sent_ >= LIVENESS_BOUND) return VncError::connect(CONNECTION_LOST_TEXT);
        return {};
    }

    // How long the worker may wait for the server: until a desktop size asked for settles or the
    // server's liveness is due; with neither, until the server sends or the worker is woken.
    std::optional<std::chrono::milliseconds> wait_for_server() {
        std::optional<Clock::time_point> due;
        if (screen_) {
            std::lock_guard lock(s_.size_mutex);
            if (s_.desired_size) due = s_.desired_size->at + DESKTOP_SIZE_SETTLE;
        }
        if (takes_fences_ && input_unanswered_) {
            const auto liveness =
                question_sent_ ? *question_sent_ + LIVENESS_BOUND : last_heard_ + LIVENESS_QUESTION_AFTER;
            due = due ? std::min(*due, liveness) : liveness;
        }
        if (!due) return std::nullopt;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
        return std::max(left, std::chrono::milliseconds(1));
    }

    void heard_from_server() {
        last_heard_ = Clock::now();
        question_sent_.reset();
        input_unanswered_ = false;
    }

    // The kernel gave up on data the server never acknowledged (the TCP user time-out). It
    // reports the time-out itself, or what it last heard meanwhile of the server's host: that it
    // is unreachable (its own network no longer finds it, or a router says so).
    static VncError lost_if_unacknowledged(VncError error) {
        if (error.kind != VncError::Kind::Io) return error;
        for (const int gave_up : {ETIMEDOUT, EHOSTUNREACH, ENETUNREACH, EHOSTDOWN})
            if (error.detail == os_error_text(gave_up)) return VncError::connect(CONNECTION_LOST_TEXT);
        return error;
    }

    // The handshake's framebuffer becomes the session's picture, all of it to be shown.
    void share_framebuffer(Framebuffer framebuffer) {
        std::lock_guard lock(*s_.frame_mutex);
        fb_ = &s_.frame.framebuffer.emplace(std::move(framebuffer));
        fb_->share_under(*s_.frame_mutex);
        s_.frame.changed = fb_->take_changed();
    }

    // The update just applied, and its cursor, become the view's to show.
    void publish(std::shared_ptr<const CursorImage> cursor) {
        std::lock_guard lock(*s_.frame_mutex);
        s_.frame.changed = s_.frame.changed.united(fb_->take_changed());
        if (cursor) s_.frame.cursor = std::move(cursor);
    }

    // Queued client messages in one write of up to about 16 KiB, with a desktop size that has
    // settled.
    VncResult<void> write_queued() {
        batch_.clear();
        while (batch_.size() <= OUTGOING_BATCH_MARK) {
            auto message = s_.commands.try_pop();
            if (!message) break;
            batch_.insert(batch_.end(), message->begin(), message->end());
        }
        if (auto size = settled_desktop_size()) {
            const auto request = encode_set_desktop_size(size->first, size->second, *screen_);
            batch_.insert(batch_.end(), request.begin(), request.end());
        }
        if (!batch_.empty()) input_unanswered_ = true;
        return write_batch();
    }

    VncResult<void> write_all_queued() {
        while (s_.commands.size() > 0) VNC_TRY(write_queued());
        return {};
    }

    std::optional<std::pair<uint16_t, uint16_t>> settled_desktop_size() {
        if (!screen_) return std::nullopt;
        std::lock_guard lock(s_.size_mutex);
        const auto &desired = s_.desired_size;
        if (!desired || Clock::now() - desired->at < DESKTOP_SIZE_SETTLE) return std::nullopt;
        const std::pair<uint16_t, uint16_t> size{desired->width, desired->height};
        s_.desired_size.reset();
        if (size == std::pair(fb_->width(), fb_->height())) return std::nullopt;
        return size;
    }

    VncResult<void> write_batch() {
        if (batch_.empty()) return {};
        VNC_TRY(transport_->write_all(batch_));
        if (tls_) VNC_TRY(transport_->flush());
        batch_.clear();
        return {};
    }

    VncResult<void> write_now(const std::vector<uint8_t> &message) {
        VNC_TRY(transport_->write_all(message));
        return tls_ ? transport_->flush() : VncResult<void>{};
    }

    void share_socket(int fd) {
        const int duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (duplicate < 0) return;
        std::lock_guard lock(s_.socket_mutex);
        if (s_.socket >= 0) ::close(s_.socket);
        s_.socket = duplicate;
    }

    // The connection and the decoders' state go before the owner hears of the end; the picture
    // stays for the view until the session is closed.
    void release() {
        transport_.reset();
        fb_ = nullptr;
        std::lock_guard lock(s_.socket_mutex);
        if (s_.socket >= 0) ::close(s_.socket);
        s_.socket = -1;
    }

    VncSession::Shared &s_;
    VncConfig config_;
    std::string &password_;
    CertCheck check_;
    NoticeCallback notify_;
    std::unique_ptr<VncTransport> transport_;
    bool tls_ = false;
    Framebuffer *fb_ = nullptr;  // the shared one
    std::optional<DesktopScreen> screen_;
    std::vector<uint8_t> batch_;
    // The server sends updates unasked.
    bool continuous_ = false;
    bool continuous_offered_ = false;
    // What tells whether the server is still there.
    bool takes_fences_ = false;
    bool input_unanswered_ = false;
    Clock::time_point last_heard_;
    std::optional<Clock::time_point> question_sent_;
};

}  // namespace

common::Result<std::unique_ptr<VncSession>, std::string> VncSession::spawn(VncConfig config,
                                                                           std::string password,
                                                                           CertCheck check,
                                                                           NoticeCallback notices) {
    auto shared = std::make_shared<Shared>(config.view_only);
    std::unique_ptr<VncSession> session(new VncSession(shared));
    try {
        session->worker_ = std::thread([shared, config = std::move(config), secret = WipedSecret(password),
                                        check = std::move(check), notices = std::move(notices)]() mutable {
            pthread_setname_np(pthread_self(), "vnc-worker");
            Worker(*shared, std::move(config), secret.text, std::move(check), std::move(notices)).run();
            {
                std::lock_guard lock(shared->end_mutex);
                shared->finished.store(true);
            }
            shared->ended.notify_all();
        });
    } catch (const std::system_error &error) {
        return std::string(error.code().message());
    }
    return session;
}

VncSession::VncSession(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

VncSession::~VncSession() { close(); }

bool VncSession::send_input(std::vector<uint8_t> message) {
    if (shared_->stop.load() || shared_->view_only.load()) return false;
    if (!shared_->commands.try_push(std::move(message))) return false;
    shared_->wake.wake();
    return true;
}

void VncSession::set_view_only(bool enabled, std::vector<std::vector<uint8_t>> key_ups) {
    if (!enabled) {
        shared_->view_only.store(false);
        return;
    }
    for (auto &message : key_ups) shared_->commands.try_push(std::move(message));
    shared_->wake.wake();
    shared_->view_only.store(true);
}

bool VncSession::send_desktop_size(uint16_t width, uint16_t height) {
    if (shared_->stop.load() || shared_->finished.load()) return false;
    {
        std::lock_guard lock(shared_->size_mutex);
        shared_->desired_size = Shared::SizeRequest{width, height, Clock::now()};
    }
    shared_->wake.wake();
    return true;
}

void VncSession::leave(std::vector<std::vector<uint8_t>> last_messages) {
    if (last_messages.empty() || !shared_->running.load() || shared_->stop.load()) return stop();
    for (auto &message : last_messages) shared_->commands.try_push(std::move(message));
    shared_->leaving.store(true);
    shared_->wake.wake();
}

void VncSession::stop() {
    shared_->stop.store(true);
    shared_->commands.close();
    shared_->wake.wake();
    std::lock_guard lock(shared_->socket_mutex);
    if (shared_->socket < 0) return;
    ::shutdown(shared_->socket, SHUT_RDWR);
    ::close(shared_->socket);
    shared_->socket = -1;
}

bool VncSession::finished() const { return shared_->finished.load(); }

bool VncSession::takes_key_codes() const { return shared_->takes_key_codes.load(); }

void VncSession::close() {
    if (shared_->leaving.load()) {
        std::unique_lock lock(shared_->end_mutex);
        shared_->ended.wait_for(lock, LEAVING_GRACE, [this] { return shared_->finished.load(); });
    }
    stop();
    if (worker_.joinable()) worker_.join();
    std::lock_guard lock(*shared_->frame_mutex);
    shared_->frame = SharedFrameState{};
}

void VncSession::read_frame(const std::function<void(const SharedFrameState &)> &read) {
    std::lock_guard lock(*shared_->frame_mutex);
    read(shared_->frame);
    shared_->frame.changed = {};
}

const std::shared_ptr<std::recursive_mutex> &VncSession::shared_frame_lock() const {
    return shared_->frame_mutex;
}

}  // namespace vnc
