#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "common/result.h"
#include "vnc/cert_identity.h"
#include "vnc/config.h"
#include "vnc/encodings.h"

// One VNC connection on its own worker thread ("vnc-worker"): connect, handshake, then read the
// server's updates into the framebuffer and write the client messages the owner queues.
namespace vnc {

// The session's picture, which the worker and the view share under the session's lock.
struct SharedFrameState {
    // The worker's framebuffer, written only under the lock; none before the handshake has made
    // it and once the session is closed.
    std::optional<Framebuffer> framebuffer;
    // What the worker has finished writing since the view last read: whole updates only. Part of
    // it may lie outside a framebuffer that has shrunk since.
    PixelArea changed;
    std::shared_ptr<const CursorImage> cursor;  // the last shape the server sent, if any
};

// What the worker tells its owner, on the worker thread, in this order: Connected once, then
// the others, and Ended exactly once, last.
namespace notice {
struct Connected {
    std::string desktop_name;
    uint16_t width = 0;
    uint16_t height = 0;
};
struct Frame {};
struct Resized {
    uint16_t width = 0;
    uint16_t height = 0;
};
struct DesktopName {
    std::string name;
};
struct Bell {};
struct ServerCutText {
    std::string text;
};
// No error: the session finished, or was stopped by its owner.
struct Ended {
    std::optional<std::string> error;
};
}  // namespace notice

using VncNotice = std::variant<notice::Connected, notice::Frame, notice::Resized, notice::DesktopName,
                               notice::Bell, notice::ServerCutText, notice::Ended>;
using NoticeCallback = std::function<void(const VncNotice &)>;

inline constexpr const char *WORKER_PANIC_TEXT = "VNC worker panicked unexpectedly";
// A window resize is asked of the server once the size has held this long.
inline constexpr std::chrono::milliseconds DESKTOP_SIZE_SETTLE{250};

class VncSession {
public:
    // Starts the worker. Fails with the system's text when the thread cannot start; no notice
    // is then ever sent.
    static common::Result<std::unique_ptr<VncSession>, std::string> spawn(VncConfig config,
                                                                          std::string password,
                                                                          CertCheck check,
                                                                          NoticeCallback notices);
    ~VncSession();
    VncSession(const VncSession &) = delete;
    VncSession &operator=(const VncSession &) = delete;

    // Offers one encoded client message without waiting; false when it was dropped (stopped,
    // view-only, queue full, worker gone).
    bool send_input(std::vector<uint8_t> message);
    // On: queues `key_ups` first, then refuses input. Off: accepts input again; `key_ups` unsent.
    void set_view_only(bool enabled, std::vector<std::vector<uint8_t>> key_ups);
    // Asks for a desktop of this size: sent once the server has announced that it takes
    // SetDesktopSize (with its screen's id and flags) and no newer size came for
    // DESKTOP_SIZE_SETTLE. False once stopped or when the worker has gone.
    bool send_desktop_size(uint16_t width, uint16_t height);

    // Ends the session without waiting: no more input, the socket shut down, so that a blocked
    // read or write fails at once and a connect in progress is abandoned.
    void stop();
    // Ends the session once `last_messages` are written, without waiting (a session not yet
    // running, or with nothing to write, is stopped at once); its owner sends nothing more.
    void leave(std::vector<std::vector<uint8_t>> last_messages);
    // The worker thread has finished its work; close() then returns at once.
    bool finished() const;
    // The server has announced that it takes QEMU's extended key event.
    bool takes_key_codes() const;
    // stop(), waits for the worker thread, then lets the picture go; a session that is leaving is
    // first given LEAVING_GRACE to write its last messages. Called again, it does nothing more.
    void close();

    // Runs `read` on the picture under the session's lock, which the worker holds only while it
    // writes pixels it has already read from the server; `changed` counts as read once it returns.
    void read_frame(const std::function<void(const SharedFrameState &)> &read);
    // That lock, for whoever reads the framebuffer's pixels while the worker writes them. Held
    // again on the same thread, it does not wait.
    const std::shared_ptr<std::recursive_mutex> &shared_frame_lock() const;

    struct Shared;

private:
    explicit VncSession(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
};

}  // namespace vnc
