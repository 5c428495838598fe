/*
 * Finds a starting client's main window from the X server's map events and dates its first
 * drawing. The constructor subscribes before the client runs; both waiting methods then drive
 * handle_events, which records the window, its mapping time and the latest damage in members.
 * wait_for_first_frame fetches the picture only after damage, and wait_until_still carries on from
 * the damage time already recorded, so it comes second.
 */
#include "first_frame_watch.h"

#include <poll.h>

#include <algorithm>
#include <stdexcept>

// Last: Xlib defines macros (None, Bool, Status) that clash with C++ headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

namespace startup_bench {
namespace {

using namespace std::chrono_literals;

Display *display_of(void *x) { return static_cast<Display *>(x); }

// A window may go away while it is looked at: the request fails instead of ending the benchmark.
int ignore_error(Display *, XErrorEvent *) { return 0; }

// The client's own window: not a pop-up, and big enough to be a main window.
bool main_window(Display *x, const XMapEvent &map) {
    if (map.override_redirect) return false;
    XWindowAttributes attributes{};
    return XGetWindowAttributes(x, map.window, &attributes) && attributes.width >= MIN_WIDTH &&
           attributes.height >= MIN_HEIGHT;
}

}  // namespace

FirstFrameWatch::FirstFrameWatch(const std::string &display) {
    // The handler holds for the whole process and stays installed after this watch is gone.
    XSetErrorHandler(ignore_error);
    Display *x = XOpenDisplay(display.c_str());
    if (!x) throw std::runtime_error("cannot open display " + display);
    x_ = x;
    int error_base = 0;
    if (!XDamageQueryExtension(x, &damage_event_, &error_base)) {
        // The destructor does not run when a constructor throws, so the connection is closed here.
        XCloseDisplay(x);
        throw std::runtime_error("the X server has no DAMAGE extension");
    }
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
    // Returns only once the server has the subscription, so a client started afterwards cannot map
    // its window unseen.
    XSync(x, False);
}

FirstFrameWatch::~FirstFrameWatch() {
    if (damage_) XDamageDestroy(display_of(x_), damage_);
    XCloseDisplay(display_of(x_));
}

void FirstFrameWatch::handle_events(Clock::time_point until) {
    Display *x = display_of(x_);
    // Events already in Xlib's queue have left the socket, so poll would sleep past them; it runs
    // only when the queue is empty. The added millisecond rounds up: with 0.4 ms left it waits 1
    // ms instead of spinning on 0.
    if (!XPending(x)) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        pollfd ready{ConnectionNumber(x), POLLIN, 0};
        poll(&ready, 1, int(std::max<long>(0, long(wait.count()))) + 1);
    }
    while (XPending(x)) {
        XEvent event;
        XNextEvent(x, &event);
        const auto now = Clock::now();
        if (event.type == MapNotify && !window_ && main_window(x, event.xmap)) {
            window_ = event.xmap.window;
            mapped_ = now;
            damage_ = XDamageCreate(x, window_, XDamageReportNonEmpty);
            // What the client drew before the damage was created is looked at too.
            damaged_ = true;
            last_damage_ = now;
        } else if (event.type == damage_event_ + XDamageNotify) {
            // Non-empty reporting sends one event and then stays silent until the damage is
            // cleared; without this no later drawing would be reported.
            XDamageSubtract(x, damage_, 0, 0);
            damaged_ = true;
            last_damage_ = now;
        }
    }
}

bool FirstFrameWatch::drawn_in_more_than_one_colour() const {
    Display *x = display_of(x_);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x, window_, &attributes)) return false;
    XImage *image = XGetImage(x, window_, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long first = XGetPixel(image, 0, 0);
    bool more = false;
    for (int row = 0; row < attributes.height && !more; ++row)
        for (int column = 0; column < attributes.width && !more; ++column)
            more = XGetPixel(image, column, row) != first;
    XDestroyImage(image);
    return more;
}

std::optional<FirstFrame> FirstFrameWatch::wait_for_first_frame(peers::Process &client,
                                                                Clock::time_point limit) {
    while (client.running() && Clock::now() < limit) {
        handle_events(std::min(limit, Clock::now() + 50ms));
        if (!damaged_) continue;
        damaged_ = false;
        // The drawing is dated by the damage event's arrival, which leaves out the cost of
        // fetching and scanning the picture.
        if (drawn_in_more_than_one_colour()) return FirstFrame{window_, *mapped_, *last_damage_};
    }
    return std::nullopt;
}

Clock::time_point FirstFrameWatch::wait_until_still(Clock::duration quiet, Clock::time_point limit) {
    Clock::time_point changed = last_damage_.value_or(Clock::now());
    // Each damage moves the end: with a quiet of 500 ms, drawing at 300 ms extends the wait to 800
    // ms.
    for (auto now = Clock::now(); now < limit && now - changed < quiet; now = Clock::now()) {
        handle_events(std::min(limit, changed + quiet));
        if (damaged_) changed = *last_damage_;
        damaged_ = false;
    }
    return changed;
}

}  // namespace startup_bench
