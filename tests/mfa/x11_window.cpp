/*
 * Finds a window on an X display by its title and asks a window to close, through plain Xlib
 * calls. Each of the two public functions opens its own connection and drops it on return, so the
 * window id in the result is what links a search to a later close request. The search polls the
 * root window's children until one is mapped and titled as asked, then reads size, hints and icon
 * from that one window.
 */
#include "x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <thread>

namespace mfa_test {
namespace {

struct DisplayCloser {
    void operator()(Display *display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// Asks for up to 1024 units of 32 bits, so at most 4096 bytes of title. A window that lacks the
// property, or holds it in another type than UTF8_STRING, gives an empty string.
std::string title_of(Display *display, Window window) {
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char *>(data), count);
        XFree(data);
    }
    return title;
}

// Presence is judged by the returned type, which is None only for a missing property, so one unit
// is enough to read and a property of zero length still counts.
bool has_property(Display *display, Window window, const char *name) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    const bool found =
        XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        type != None;
    if (data) XFree(data);
    return found;
}

// Looks at direct children of the root only, which is where a top-level window sits as long as no
// window manager has wrapped it in a frame. The first match in stacking order, bottom first, wins.
std::optional<TopLevel> find(Display *display, const std::string &title) {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return std::nullopt;
    std::optional<TopLevel> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        if (title_of(display, children[i]) != title) continue;
        TopLevel window{children[i], attributes.width, attributes.height};
        XSizeHints hints;
        long supplied = 0;
        // A size field means something only when its flag is set, hence the two flag tests.
        // Minimum and maximum of 400x300 on a 400x300 window give true; a maximum of 800x600, or a
        // window now 500x300, gives false.
        if (XGetWMNormalHints(display, children[i], &hints, &supplied))
            window.fixed_size = (hints.flags & PMinSize) && (hints.flags & PMaxSize) &&
                                hints.min_width == hints.max_width && hints.min_height == hints.max_height &&
                                hints.min_width == attributes.width && hints.min_height == attributes.height;
        window.has_icon = has_property(display, children[i], "_NET_WM_ICON");
        found = window;
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

std::optional<TopLevel> wait_for_window(const std::string &display, const std::string &title,
                                        std::chrono::milliseconds timeout) {
    DisplayHandle handle(XOpenDisplay(display.c_str()));
    if (!handle) return std::nullopt;
    // The deadline is checked before each look, so a timeout of zero returns empty without
    // searching, and the last sleep can overrun the limit by about 100 ms.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto window = find(handle.get(), title)) return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

bool request_close(const std::string &display, unsigned long window) {
    DisplayHandle handle(XOpenDisplay(display.c_str()));
    if (!handle) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(handle.get(), "WM_PROTOCOLS", False);
    // Format 32 says that the payload is read as the longs in data.l, where the protocol atom goes
    // first and the timestamp second.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(handle.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // An empty event mask sends the event to the client that created the window. The result tells
    // whether the event could be sent, not whether the window closed; the client may still ignore
    // it.
    const bool sent = XSendEvent(handle.get(), window, False, NoEventMask, &event) != 0;
    XSync(handle.get(), False);
    return sent;
}

}  // namespace mfa_test
