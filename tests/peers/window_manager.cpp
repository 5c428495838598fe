/*
 * Starts openbox on an X display and lets a test synchronise with it. The constructor polls a root
 * window property until openbox has announced itself. Later calls each open a short connection of
 * their own and talk to openbox through client messages sent to the root window. Since openbox
 * receives these in order with its other events, an answer to a late request shows that the
 * earlier ones were dealt with.
 */
#include "peers/window_manager.h"

#include <poll.h>

#include <chrono>
#include <stdexcept>
#include <thread>

// Last: Xlib defines macros (None, Bool, Status) that clash with the headers above.
#include <X11/Xlib.h>

namespace peers {

WindowManager::WindowManager(const std::string &display) : display_(display) {
    if (find_program("openbox").empty())
        throw std::runtime_error("openbox is not installed (package openbox)");
    process_ = std::make_unique<Process>(std::vector<std::string>{"openbox", "--sm-disable"},
                                         std::map<std::string, std::string>{{"DISPLAY", display}});
    // A window manager that has claimed the display names its check window on the root window.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string output;
        // xprop also exits with 0 when the property is absent, so the output has to contain a
        // window id too.
        if (run({"env", "DISPLAY=" + display, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &output) == 0 &&
            output.find("window id #") != std::string::npos)
            return;
        // Once openbox has exited, waiting out the 15 seconds is pointless.
        if (!process_->running()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("openbox did not take the display " + display);
}

bool WindowManager::caught_up(std::chrono::milliseconds limit) const {
    Display *display = XOpenDisplay(display_.c_str());
    if (!display) return false;
    // A window of the test's own, never mapped, which the request names.
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // Selected before the request goes out, so the answering property change cannot be missed.
    XSelectInput(display, window, PropertyChangeMask);
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    // The substructure masks on the root window are what a window manager listens with, so the
    // message reaches openbox.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &request);
    XFlush(display);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        // Xlib may already have read events into its own queue, where poll() on the socket would
        // not see them, so the queue is checked first. The 50 ms cap brings the loop back to the
        // deadline.
        if (!XPending(display)) {
            pollfd ready{ConnectionNumber(display), POLLIN, 0};
            poll(&ready, 1, 50);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        // Other events are dropped; only a change of the frame extents property counts as the
        // answer.
        answered = event.type == PropertyNotify && event.xproperty.atom == extents;
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return answered;
}

// Also returns false when the display cannot be opened. True means that openbox has processed the
// request, not that the window was found to be maximised.
bool WindowManager::maximise(unsigned long window) const {
    Display *display = XOpenDisplay(display_.c_str());
    if (!display) return false;
    // _NET_WM_STATE's "add" of both maximised states, from a pager.
    constexpr long ADD = 1, FROM_PAGER = 2;
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    request.xclient.format = 32;
    request.xclient.data.l[0] = ADD;
    request.xclient.data.l[1] = long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    request.xclient.data.l[2] = long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    request.xclient.data.l[3] = FROM_PAGER;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &request);
    // Closing flushes the message to the server first, so it is queued for openbox ahead of the
    // request that caught_up() sends on a new connection.
    XCloseDisplay(display);
    return caught_up();
}

}  // namespace peers
