#include "app/sessions/x_selection.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace app::sessions {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int CANCEL_SLICE_MS = 100;
constexpr uint32_t WHOLE_PROPERTY = 0x1FFFFFFF;  // in 32-bit units: more than any property holds

template <class T>
using Owned = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t *connection, const char *name) {
    Owned<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// One request for the selection, on a window of its own: the owner writes to that window until
// the transfer is over, whether or not the text is still wanted, so the window stays as long as
// the owner may still write to it. An owner that finds it gone when it goes on (xclip, stopped
// for a while) fails and takes the text away from every program.
struct Transfer {
    enum class Stage { Requested, Incremental, Over };
    xcb_window_t window = 0;
    // The owner's window, watched for its end; none when it is not known (nobody held the
    // selection, its window had gone, or another took the selection as it was asked).
    xcb_window_t owner = XCB_NONE;
    // The sequence number of the request that watches it: news of the end of a window that had
    // its id before (a client that had gone, its id given to the next) came before it.
    uint32_t watched_from = 0;
    size_t limit = 0;
    Stage stage = Stage::Requested;
    // Given up: what the owner still sends is thrown away until its transfer is over.
    bool discard = false;
    Clock::time_point last_heard = Clock::now();
    std::string text;
    std::optional<SelectionText> result;

    void give_up(SelectionText outcome) {
        if (!result) result = std::move(outcome);
        discard = true;
        std::string().swap(text);
    }
};

}  // namespace

struct SelectionReader::Connection {
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t clipboard = 0, utf8 = 0, incr = 0, property = 0;
    std::vector<std::shared_ptr<Transfer>> transfers;  // not over yet

    ~Connection() {
        if (connection) xcb_disconnect(connection);
    }

    std::shared_ptr<Transfer> request(size_t limit) {
        auto transfer = std::make_shared<Transfer>();
        transfer->window = xcb_generate_id(connection);
        transfer->limit = limit;
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, transfer->window, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        // Watched before it is asked, so that its end is heard of however soon it comes. The owner
        // is known only when it held the selection on both sides of the request: one that took the
        // selection meanwhile may be the one that answers.
        const xcb_window_t owner = selection_owner();
        const std::optional<uint32_t> watched = owner != XCB_NONE ? watch_end_of(owner) : std::nullopt;
        xcb_convert_selection(connection, transfer->window, clipboard, utf8, property, XCB_CURRENT_TIME);
        if (watched && selection_owner() == owner) {
            transfer->owner = owner;
            transfer->watched_from = *watched;
        }
        xcb_flush(connection);
        transfers.push_back(transfer);
        return transfer;
    }

    xcb_window_t selection_owner() {
        Owned<xcb_get_selection_owner_reply_t> holder(
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard),
                                          nullptr),
            &std::free);
        return holder ? holder->owner : xcb_window_t(XCB_NONE);
    }

    // Asks to hear when `window` goes (DestroyNotify); the sequence number of that request, none
    // when the window has gone already.
    std::optional<uint32_t> watch_end_of(xcb_window_t window) {
        const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        const xcb_void_cookie_t watch =
            xcb_change_window_attributes_checked(connection, window, XCB_CW_EVENT_MASK, &events);
        Owned<xcb_generic_error_t> gone(xcb_request_check(connection, watch), &std::free);
        if (gone) return std::nullopt;
        return uint32_t(watch.sequence);
    }

    // Takes the property's value off the transfer's window (deleting it tells an incremental
    // owner to send the next piece); none when it cannot be read.
    Owned<xcb_get_property_reply_t> take(const Transfer &transfer) {
        return {xcb_get_property_reply(connection,
                                       xcb_get_property(connection, 1, transfer.window, property,
                                                        XCB_GET_PROPERTY_TYPE_ANY, 0, WHOLE_PROPERTY),
                                       nullptr),
                &std::free};
    }

    // Deletes the property unread; its type and its length in bytes (bytes_after), none when it
    // cannot be read.
    Owned<xcb_get_property_reply_t> throw_away(const Transfer &transfer) {
        const auto cookie =
            xcb_get_property(connection, 0, transfer.window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0);
        xcb_delete_property(connection, transfer.window, property);
        return {xcb_get_property_reply(connection, cookie, nullptr), &std::free};
    }

    // An incremental owner's piece, read whole when `wanted` (else only its length, in
    // bytes_after); none when it cannot be read. A piece with something in it is deleted, which
    // sends for the next one. The empty last one is left to go with the window: the owner is
    // through with the transfer once it has written it and may be serving the next requestor when
    // a deletion comes, and xclip takes any deletion on a window it has sent pieces to for its
    // current requestor's: it would send that one its next piece too soon, and then wait for ever.
    Owned<xcb_get_property_reply_t> take_piece(const Transfer &transfer, bool wanted) {
        Owned<xcb_get_property_reply_t> value(
            xcb_get_property_reply(
                connection,
                xcb_get_property(connection, 0, transfer.window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                 wanted ? WHOLE_PROPERTY : 0),
                nullptr),
            &std::free);
        if (value && (value->bytes_after > 0 || xcb_get_property_value_length(value.get()) > 0))
            xcb_delete_property(connection, transfer.window, property);
        return value;
    }

    void selection_notified(Transfer &transfer, const xcb_selection_notify_event_t &notify) {
        if (transfer.stage != Transfer::Stage::Requested) return;
        if (notify.property == XCB_ATOM_NONE) {
            transfer.stage = Transfer::Stage::Over;
            if (!transfer.result) transfer.result = SelectionText{SelectionText::Outcome::NoText};
            return;
        }
        if (transfer.discard) {
            auto value = throw_away(transfer);
            transfer.stage =
                value && value->type == incr ? Transfer::Stage::Incremental : Transfer::Stage::Over;
            return;
        }
        auto value = take(transfer);
        if (!value) {
            transfer.stage = Transfer::Stage::Over;
            transfer.result = SelectionText{};
            return;
        }
        if (value->type != incr) {
            transfer.stage = Transfer::Stage::Over;
            const size_t length = size_t(xcb_get_property_value_length(value.get()));
            if (length > transfer.limit) {
                transfer.result = SelectionText{SelectionText::Outcome::TooLarge, {}, length, false};
                return;
            }
            transfer.result =
                SelectionText{SelectionText::Outcome::Text,
                              {static_cast<const char *>(xcb_get_property_value(value.get())), length}};
            return;
        }
        // Incremental: the owner may announce a size (at least what it sends), then sends one
        // piece per deleted property, and an empty piece at the end.
        transfer.stage = Transfer::Stage::Incremental;
        if (xcb_get_property_value_length(value.get()) >= 4) {
            uint32_t announced = 0;
            std::memcpy(&announced, xcb_get_property_value(value.get()), 4);
            if (announced > transfer.limit)
                return transfer.give_up({SelectionText::Outcome::TooLarge, {}, announced, true});
            transfer.text.reserve(announced);
        }
    }

    void piece_arrived(Transfer &transfer) {
        if (transfer.stage != Transfer::Stage::Incremental) return;
        if (transfer.discard) {
            auto value = take_piece(transfer, false);
            if (!value || value->bytes_after == 0) transfer.stage = Transfer::Stage::Over;
            return;
        }
        auto piece = take_piece(transfer, true);
        if (!piece) {
            transfer.stage = Transfer::Stage::Over;
            return transfer.give_up({});
        }
        const size_t length = size_t(xcb_get_property_value_length(piece.get()));
        if (length == 0) {
            transfer.stage = Transfer::Stage::Over;
            transfer.result = SelectionText{SelectionText::Outcome::Text, std::move(transfer.text)};
            return;
        }
        if (transfer.text.size() + length > transfer.limit)
            return transfer.give_up(
                {SelectionText::Outcome::TooLarge, {}, transfer.text.size() + length, true});
        transfer.text.append(static_cast<const char *>(xcb_get_property_value(piece.get())), length);
    }

    Transfer *transfer_of(xcb_window_t window) {
        for (auto &transfer : transfers)
            if (transfer->window == window) return transfer.get();
        return nullptr;
    }

    void handle(const xcb_generic_event_t &event) {
        switch (event.response_type & 0x7F) {
            case XCB_SELECTION_NOTIFY: {
                const auto &notify = reinterpret_cast<const xcb_selection_notify_event_t &>(event);
                if (Transfer *transfer = transfer_of(notify.requestor)) {
                    transfer->last_heard = Clock::now();
                    selection_notified(*transfer, notify);
                }
                break;
            }
            case XCB_PROPERTY_NOTIFY: {
                const auto &notify = reinterpret_cast<const xcb_property_notify_event_t &>(event);
                if (notify.atom != property || notify.state != XCB_PROPERTY_NEW_VALUE) break;
                if (Transfer *transfer = transfer_of(notify.window)) {
                    transfer->last_heard = Clock::now();
                    piece_arrived(*transfer);
                }
                break;
            }
            case XCB_DESTROY_NOTIFY: {
                const auto &notify = reinterpret_cast<const xcb_destroy_notify_event_t &>(event);
                for (auto &transfer : transfers)
                    if (transfer->owner == notify.window && event.full_sequence >= transfer->watched_from)
                        owner_gone(*transfer);
                break;
            }
            default:
                break;
        }
    }

    // The owner has gone: nothing more comes for the transfer.
    static void owner_gone(Transfer &transfer) {
        transfer.owner = XCB_NONE;
        if (transfer.stage == Transfer::Stage::Over) return;
        transfer.stage = Transfer::Stage::Over;
        transfer.give_up({});
    }

    // Lets go of transfers that are over, and of those given up whose owner is not known and has
    // been quiet for `step`: their windows go with them. A given-up transfer whose owner is still
    // there stays however long the owner pauses.
    void prune(std::chrono::milliseconds step) {
        const auto now = Clock::now();
        std::erase_if(transfers, [&](const std::shared_ptr<Transfer> &transfer) {
            const bool done =
                transfer->stage == Transfer::Stage::Over ||
                (transfer->discard && transfer->owner == XCB_NONE && now - transfer->last_heard >= step);
            if (done) xcb_destroy_window(connection, transfer->window);
            return done;
        });
        xcb_flush(connection);
    }

    // Handles events until `done` holds, `deadline` passes, `cancel` is set or the connection
    // breaks. The cancel is looked at between events too: an owner that streams its pieces keeps
    // the queue from running empty. Events not handled yet stay queued for the next pump.
    void pump(const std::function<bool()> &done, Clock::time_point deadline, std::chrono::milliseconds step,
              const std::atomic<bool> &cancel) {
        for (;;) {
            while (!cancel.load()) {
                Owned<xcb_generic_event_t> event(xcb_poll_for_event(connection), &std::free);
                if (!event) break;
                handle(*event);
            }
            prune(step);
            if (done() || cancel.load() || xcb_connection_has_error(connection)) return;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return;
            pollfd ready{xcb_get_file_descriptor(connection), POLLIN, 0};
            ::poll(&ready, 1, int(std::min<long long>(left.count(), CANCEL_SLICE_MS)));
        }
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
    for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return nullptr;
    connection->root = screens.data->root;
    connection->clipboard = atom(connection->connection, "CLIPBOARD");
    connection->utf8 = atom(connection->connection, "UTF8_STRING");
    connection->incr = atom(connection->connection, "INCR");
    connection->property = atom(connection->connection, "QUINTARIS_CLIPBOARD_TEXT");
    if (!connection->clipboard || !connection->utf8 || !connection->incr || !connection->property)
        return nullptr;
    return std::unique_ptr<SelectionReader>(new SelectionReader(std::move(connection)));
}

SelectionText SelectionReader::read(size_t limit, std::chrono::milliseconds step,
                                    const std::atomic<bool> &cancel, TooLargeAnswer too_large) {
    Connection &x = *connection_;
    const std::shared_ptr<Transfer> transfer = x.request(limit);
    const auto done = [&] { return transfer->result.has_value(); };
    while (!done() && !cancel.load() && !xcb_connection_has_error(x.connection)) {
        // An owner whose end is watched is waited for however long it pauses: its text comes
        // once it goes on, or its end ends the read. One not known, while it is heard of.
        if (transfer->owner != XCB_NONE) {
            x.pump(done, Clock::now() + step, step, cancel);
        } else {
            if (Clock::now() >= transfer->last_heard + step) break;
            x.pump(done, transfer->last_heard + step, step, cancel);
        }
    }
    if (!transfer->result) transfer->give_up({});
    if (too_large == TooLargeAnswer::OnceTheOwnerIsFree &&
        transfer->result->outcome == SelectionText::Outcome::TooLarge) {
        const auto over = [&] { return transfer->stage == Transfer::Stage::Over; };
        while (!over() && !cancel.load() && !xcb_connection_has_error(x.connection) &&
               Clock::now() < transfer->last_heard + step)
            x.pump(over, transfer->last_heard + step, step, cancel);
    }
    x.prune(step);
    return std::move(*transfer->result);
}

bool SelectionReader::ending() const { return !connection_->transfers.empty(); }

void SelectionReader::finish_ending(std::chrono::milliseconds step, const std::atomic<bool> &cancel) {
    Connection &x = *connection_;
    while (!x.transfers.empty() && !cancel.load() && !xcb_connection_has_error(x.connection))
        x.pump([&] { return x.transfers.empty(); }, Clock::now() + step, step, cancel);
    if (xcb_connection_has_error(x.connection)) x.transfers.clear();
}

}  // namespace app::sessions
