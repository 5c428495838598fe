/*
 * Reads and sets the CLIPBOARD selection in two ways. The free functions build shell commands
 * around xclip and judge them by exit status. LateOwner instead speaks the selection protocol
 * itself over xcb, so that it can delay or withhold answers. Its constructor takes the selection,
 * then a thread serves requests until the destructor stops it, while atomic counters and flags let
 * the test watch from outside.
 */
#include "peers/x_clipboard.h"

#include "peers/process.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <stdexcept>

namespace peers::x_clipboard {

std::vector<std::string> on_display(const std::string &display) { return {"env", "DISPLAY=" + display}; }

// The text travels as the script's $0, so the shell never interprets quotes or dollar signs in it,
// and `printf %s` adds no newline. The result is the exit status of xclip, the last command in the
// pipeline.
bool copy(const std::vector<std::string> &on_display, const std::string &text) {
    std::vector<std::string> argv = on_display;
    // Its streams go to /dev/null: the background server would otherwise hold run()'s pipe open.
    argv.insert(argv.end(),
                {"sh", "-c", "printf %s \"$0\" | xclip -selection clipboard -i >/dev/null 2>&1", text});
    return run(argv) == 0;
}

// The shell opens the file, so only its path is on the command line. An unreadable file makes the
// command fail and gives false.
bool copy_file(const std::vector<std::string> &on_display, const std::string &path) {
    std::vector<std::string> argv = on_display;
    argv.insert(argv.end(), {"sh", "-c", "xclip -selection clipboard -i < \"$0\" >/dev/null 2>&1", path});
    return run(argv) == 0;
}

namespace {

// Arguments after the script become $0 (the target) and $1 (the seconds). `timeout` ends an xclip
// stuck on an owner that does not answer, and its nonzero status becomes nullopt. An empty string
// is different: the owner answered with no text.
std::optional<std::string> read_target(const std::vector<std::string> &on_display, const std::string &target,
                                       int seconds = 5) {
    std::vector<std::string> argv = on_display;
    argv.insert(argv.end(), {"sh", "-c", "timeout \"$1\" xclip -selection clipboard -o -t \"$0\" 2>/dev/null",
                             target, std::to_string(seconds)});
    std::string text;
    if (run(argv, &text) != 0) return std::nullopt;
    return text;
}

}  // namespace

std::optional<std::string> paste(const std::vector<std::string> &on_display, int seconds) {
    return read_target(on_display, "UTF8_STRING", seconds);
}

bool held(const std::vector<std::string> &on_display) {
    return read_target(on_display, "TARGETS").has_value();
}

namespace {

using Clock = std::chrono::steady_clock;

// Creates the atom if it does not exist yet. Replies are allocated with malloc, hence std::free; a
// failed request yields XCB_ATOM_NONE.
xcb_atom_t intern(xcb_connection_t *x, const char *name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

}  // namespace

LateOwner::LateOwner(const std::string &display, std::string text, std::chrono::milliseconds delay)
    : connection_(xcb_connect(display.c_str(), nullptr)) {
    auto *x = static_cast<xcb_connection_t *>(connection_);
    if (xcb_connection_has_error(x)) {
        // xcb_connect returns an object even on failure, and the destructor does not run after a
        // throw, so it is released here.
        xcb_disconnect(x);
        throw std::runtime_error("cannot open display " + display);
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    window_ = xcb_generate_id(x);
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = intern(x, "CLIPBOARD");
    xcb_set_selection_owner(x, window_, clipboard, XCB_CURRENT_TIME);
    // Setting the owner returns no result, so the server is asked who holds the selection now.
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, clipboard), nullptr), &std::free);
    // Stored before the thread starts; otherwise it could overwrite the false that the thread
    // stores on losing the selection.
    holding_.store(owner && owner->owner == window_);
    // From here until the join, the connection is used by the thread alone.
    thread_ = std::thread([this, text = std::move(text), delay] { run(text, delay); });
}

LateOwner::~LateOwner() {
    // The order matters: the thread sees the flag after its current poll of at most 10 ms, and the
    // connection may close only once it has finished. Requests still waiting are dropped
    // unanswered.
    stop_.store(true);
    thread_.join();
    xcb_disconnect(static_cast<xcb_connection_t *>(connection_));
}

void LateOwner::run(std::string text, std::chrono::milliseconds delay) {
    auto *x = static_cast<xcb_connection_t *>(connection_);
    const xcb_atom_t targets = intern(x, "TARGETS"), utf8 = intern(x, "UTF8_STRING");
    struct Waiting {
        Clock::time_point due;
        xcb_selection_request_event_t request;
    };
    // Every request gets the same delay, so arrival order is also due order and checking the front
    // is enough. With a delay of 200 ms, requests arriving at 0 and 50 ms are due at 200 and 250
    // ms.
    std::deque<Waiting> waiting;
    while (!stop_.load()) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(x)) {
            // The top bit only marks events sent by another client, so it is masked off before
            // comparing.
            const uint8_t type = event->response_type & 0x7F;
            if (type == XCB_SELECTION_REQUEST) {
                const auto &request = *reinterpret_cast<xcb_selection_request_event_t *>(event);
                if (request.target == targets) ++targets_asked_;
                if (request.target == utf8) ++texts_asked_;
                // Requests are counted above even when they are never answered. NEVER must not
                // reach the addition, since the largest millisecond count would overflow the
                // clock's time point. The request is copied because the event is freed below.
                if (delay != NEVER) waiting.push_back({Clock::now() + delay, request});
            } else if (type == XCB_SELECTION_CLEAR) {
                holding_.store(false);
            }
            std::free(event);
        }
        while (!waiting.empty() && waiting.front().due <= Clock::now()) {
            const xcb_selection_request_event_t request = waiting.front().request;
            waiting.pop_front();
            xcb_selection_notify_event_t notify{};
            notify.response_type = XCB_SELECTION_NOTIFY;
            notify.time = request.time;
            notify.requestor = request.requestor;
            notify.selection = request.selection;
            notify.target = request.target;
            // Older clients may name no property; by convention the target's name then serves as
            // the property.
            notify.property = request.property ? request.property : request.target;
            if (request.target == targets) {
                const xcb_atom_t offered[] = {targets, utf8};
                xcb_change_property(x, XCB_PROP_MODE_REPLACE, request.requestor, notify.property,
                                    XCB_ATOM_ATOM, 32, 2, offered);
            } else if (request.target == utf8) {
                xcb_change_property(x, XCB_PROP_MODE_REPLACE, request.requestor, notify.property, utf8, 8,
                                    uint32_t(text.size()), text.data());
                ++texts_answered_;
            } else {
                // A notification without a property tells the requestor that the conversion was
                // refused.
                notify.property = XCB_ATOM_NONE;
            }
            // Sent after the property is written, so the requestor finds the data when the
            // notification arrives.
            xcb_send_event(x, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char *>(&notify));
            xcb_flush(x);
        }
        xcb_flush(x);
        // Wakes on new events, and after 10 ms at the latest to look at due answers and the stop
        // flag.
        pollfd ready{xcb_get_file_descriptor(x), POLLIN, 0};
        ::poll(&ready, 1, 10);
    }
}

}  // namespace peers::x_clipboard
