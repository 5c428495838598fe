/*
 * Reads the clipboard text of an X display over a private xcb connection. Opening connects,
 * creates a small unmapped window to receive the data and interns the needed atoms. A read asks
 * the selection's owner to write its text to a property of that window, waits for the notice and
 * takes the property, either whole or, for an incremental transfer, piece by piece until an empty
 * one. Every wait goes through one helper that watches the deadline and the cancel flag, and it
 * drops events it was not asked for, so a reader can serve one read at a time.
 */
#include "app/sessions/rdp/x_selection.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace app::sessions::rdp {
namespace {

// Longest single poll, so a cancel is noticed between slices: a 250 ms wait polls for up to 100,
// 100 and then 50 ms.
constexpr int CANCEL_SLICE_MS = 100;
// Four times this is 2147483644 bytes, which still fits a signed 32-bit length.
constexpr uint32_t WHOLE_PROPERTY = 0x1FFFFFFF;  // in 32-bit units: more than any property holds

// xcb hands out replies and events allocated with malloc, so they must be released with free, not
// delete.
template <class T>
using Owned = std::unique_ptr<T, decltype(&std::free)>;

// Waits for the server's answer. The 0 has the server create an atom it does not know yet, so
// XCB_ATOM_NONE here means that the request failed.
xcb_atom_t atom(xcb_connection_t *connection, const char *name) {
    Owned<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

}  // namespace

struct SelectionReader::Connection {
    xcb_connection_t *connection = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t clipboard = 0, utf8 = 0, incr = 0, property = 0;

    // Also runs when open() gives up halfway: a connection that xcb reports as failed must still
    // be disconnected. The server destroys the window along with the connection.
    ~Connection() {
        if (connection) xcb_disconnect(connection);
    }

    // The next event that `wanted` accepts (others are dropped), or none after `step` or on cancel.
    Owned<xcb_generic_event_t> wait_for(const std::function<bool(const xcb_generic_event_t &)> &wanted,
                                        std::chrono::milliseconds step, const std::atomic<bool> &cancel) {
        const auto deadline = std::chrono::steady_clock::now() + step;
        while (!cancel.load()) {
            // Empties xcb's own queue before polling: events already read from the socket would
            // not make the descriptor readable again, and the wait could sleep past them.
            while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
                Owned<xcb_generic_event_t> owned(event, &std::free);
                if (wanted(*event)) return owned;
            }
            if (xcb_connection_has_error(connection)) break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Tested after the queue, so an event that arrived during the last slice still counts.
            if (left.count() <= 0) break;
            pollfd ready{xcb_get_file_descriptor(connection), POLLIN, 0};
            ::poll(&ready, 1, int(std::min<long long>(left.count(), CANCEL_SLICE_MS)));
        }
        return {nullptr, &std::free};
    }

    // Takes the property's value off the window (deleting it tells an incremental owner to
    // send the next piece); none when it cannot be read.
    Owned<xcb_get_property_reply_t> take_property() {
        // The server deletes a property only when the read reaches its end, hence the length that
        // covers all of it.
        return {xcb_get_property_reply(connection,
                                       xcb_get_property(connection, 1, window, property,
                                                        XCB_GET_PROPERTY_TYPE_ANY, 0, WHOLE_PROPERTY),
                                       nullptr),
                &std::free};
    }
};

SelectionReader::SelectionReader(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}
SelectionReader::~SelectionReader() = default;

std::unique_ptr<SelectionReader> SelectionReader::open(const std::string &display) {
    auto connection = std::make_unique<Connection>();
    int screen_number = 0;
    connection->connection = xcb_connect(display.c_str(), &screen_number);
    if (!connection->connection || xcb_connection_has_error(connection->connection)) return nullptr;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection->connection));
    // Steps to the display's default screen. If the number is beyond the list, such as 1 with a
    // single screen, `rem` reaches 0 and the open fails.
    for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return nullptr;
    connection->window = xcb_generate_id(connection->connection);
    // Needed for incremental transfers, whose pieces are announced by property changes. The
    // selection notice arrives without being selected for.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection->connection, XCB_COPY_FROM_PARENT, connection->window, screens.data->root, 0,
                      0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    connection->clipboard = atom(connection->connection, "CLIPBOARD");
    connection->utf8 = atom(connection->connection, "UTF8_STRING");
    connection->incr = atom(connection->connection, "INCR");
    connection->property = atom(connection->connection, "QUINTARIS_CLIPBOARD_TEXT");
    if (!connection->clipboard || !connection->utf8 || !connection->incr || !connection->property)
        return nullptr;
    return std::unique_ptr<SelectionReader>(new SelectionReader(std::move(connection)));
}

SelectionText SelectionReader::read(size_t limit, std::chrono::milliseconds step,
                                    const std::atomic<bool> &cancel) {
    Connection &x = *connection_;
    // Starts out as Failed, so the early returns below report a failure.
    SelectionText result;
    // Properties left over from a read that was given up.
    x.take_property();
    xcb_convert_selection(x.connection, x.window, x.clipboard, x.utf8, x.property, XCB_CURRENT_TIME);
    // Polling for events does not send buffered requests; without this the owner might not be
    // asked before the wait runs out.
    xcb_flush(x.connection);
    auto notified = x.wait_for(
        [&](const xcb_generic_event_t &event) {
            // The top bit marks an event sent by another client, as the owner's notice is: 159 &
            // 0x7F gives 31, the selection notice.
            return (event.response_type & 0x7F) == XCB_SELECTION_NOTIFY &&
                   reinterpret_cast<const xcb_selection_notify_event_t &>(event).requestor == x.window;
        },
        step, cancel);
    if (!notified) return result;
    // No property means that nobody owns the selection or that its owner cannot give it as UTF-8.
    if (reinterpret_cast<const xcb_selection_notify_event_t *>(notified.get())->property == XCB_ATOM_NONE)
        return {SelectionText::Outcome::NoText, {}, 0};

    auto value = x.take_property();
    if (!value) return result;
    if (value->type != x.incr) {
        const size_t length = size_t(xcb_get_property_value_length(value.get()));
        if (length > limit) return {SelectionText::Outcome::TooLarge, {}, length};
        result.text.assign(static_cast<const char *>(xcb_get_property_value(value.get())), length);
        result.outcome = SelectionText::Outcome::Text;
        return result;
    }
    // Incremental: the owner announces at least the size, then sends one piece per deleted
    // property, and an empty piece at the end.
    if (xcb_get_property_value_length(value.get()) >= 4) {
        uint32_t announced = 0;
        std::memcpy(&announced, xcb_get_property_value(value.get()), 4);
        if (announced > limit) return {SelectionText::Outcome::TooLarge, {}, announced};
        result.text.reserve(announced);
    }
    xcb_flush(x.connection);
    for (;;) {
        auto changed = x.wait_for(
            [&](const xcb_generic_event_t &event) {
                if ((event.response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
                const auto &notify = reinterpret_cast<const xcb_property_notify_event_t &>(event);
                // Taking a property reports a change as well, with the deleted state, which must
                // not pass for a new piece.
                return notify.window == x.window && notify.atom == x.property &&
                       notify.state == XCB_PROPERTY_NEW_VALUE;
            },
            step, cancel);
        // The step starts anew for each piece, so a long transfer may take far longer in all.
        if (!changed) return {SelectionText::Outcome::Failed, {}, 0};
        auto piece = x.take_property();
        if (!piece) return {SelectionText::Outcome::Failed, {}, 0};
        const size_t length = size_t(xcb_get_property_value_length(piece.get()));
        if (length == 0) break;
        // Checked before appending, as the announced size is only a lower bound: with a limit of
        // 100, 90 bytes held and a piece of 20 give TooLarge with size 110.
        if (result.text.size() + length > limit)
            return {SelectionText::Outcome::TooLarge, {}, result.text.size() + length};
        result.text.append(static_cast<const char *>(xcb_get_property_value(piece.get())), length);
        xcb_flush(x.connection);
    }
    result.outcome = SelectionText::Outcome::Text;
    return result;
}

}  // namespace app::sessions::rdp
