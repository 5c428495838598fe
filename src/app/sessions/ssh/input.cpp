/*
 * Turns key, wheel, mouse and clipboard events into bytes for a tab's session, or into changes of
 * its viewport and selection. Handlers that work on a tab first take a Use of busy_ and give up,
 * or try again later, if it is already taken. Terminal modes and sizes are copied out under the
 * terminal's mutex, which is released before bytes are sent or rows are rendered. A paste from
 * another program is the asynchronous path: the read and a timer both lead to paste_arrived, and
 * keys pressed meanwhile wait in the tab so that the remote receives everything in order.
 */
#include <QClipboard>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "app/sessions/desktop_clipboard.h"
#include "app/sessions/ssh/controller.h"
#include "common/log.h"
#include "terminal/keys.h"
#include "window/main_window.h"

namespace app::sessions::ssh {
namespace {

using ::ssh::session::InputError;

constexpr auto MULTI_CLICK_INTERVAL = std::chrono::milliseconds(450);
// An ended tab reconnects on an Enter only once its banner has been in view this long: an Enter
// that comes sooner was pressed before anyone could read it, most often the one that finished a
// password as the session ended.
constexpr auto BANNER_READ_TIME = std::chrono::milliseconds(500);
// The most bytes one send_input call carries for a paste. PASTE_LIMIT is a multiple of it, so
// changing it also changes how large a paste may be.
constexpr std::size_t PASTE_CHUNK_BYTES = 4096;
// How long a paste waits for a text copied in another program. A program that holds the
// clipboard hands over even megabytes within a fraction of a second; one that takes longer is busy
// or hung, and what is typed meanwhile must not wait longer behind the paste.
constexpr auto PASTE_WAIT = std::chrono::seconds(1);
// The largest text fetched for a paste: what the input queue takes of one paste.
constexpr std::size_t PASTE_LIMIT = ::ssh::session::INPUT_CAPACITY * PASTE_CHUNK_BYTES;
// Each wait on the program that holds the clipboard, while a transfer given up is ended.
constexpr auto X_STEP = std::chrono::seconds(5);

auto logger() { return common::log::get("app::sessions::ssh"); }

const QString BACKING_UP = QStringLiteral(
    "Input is backing up: the remote is not reading. Keystrokes are not being dropped silently.");
const QString PASTE_CUT =
    QStringLiteral("Paste was too large for the remote to keep up; part of it was not sent.");
const QString PASTE_LATE = QStringLiteral(
    "Nothing was pasted: the program the text was copied in did not hand it over within a second.");
// The size is written out by hand: it agrees with PASTE_LIMIT as long as INPUT_CAPACITY is 4096,
// since 4096 chunks of 4096 bytes make 16 MB. Change them together.
const QString PASTE_TOO_LARGE =
    QStringLiteral("Nothing was pasted: the copied text is larger than the 16 MB a paste takes.");

// floor(position / cell), negative as 0, at most `count` - 1.
unsigned cell_index(double position, double cell, unsigned count) {
    const double index = std::floor(position / cell);
    // Written as a negated comparison so that a NaN, which compares false, also gives 0.
    if (!(index > 0)) return 0;
    // `count` must be at least 1, as 0 - 1 would wrap. The minimum is taken as a double, before
    // the conversion, so a huge position cannot overflow: position 100 with cells of 9 gives 11,
    // which becomes 9 in a grid of 10.
    return unsigned(std::min(index, double(count - 1)));
}

bool is_enter(const QString &text) { return text == QLatin1String("\n") || text == QLatin1String("\r"); }

}  // namespace

// Gives nullptr when the tab in front is not an SSH tab or is not found, so callers check the
// result.
TabState *Controller::active_tab(const MainWindow &window) {
    const int active = window.get_active_connection_tab();
    if (!is_ssh_tab(active)) return nullptr;
    return find(TabId(active));
}

terminal::Pos Controller::cell_at(TabState &tab, double x, double y, QSizeF cell) {
    std::lock_guard lock(tab.terminal().mutex);
    const auto &terminal = tab.terminal().terminal;
    const unsigned col = cell_index(x, cell.width(), terminal.cols());
    const unsigned row = cell_index(y, cell.height(), terminal.rows());
    return {terminal::top_line(terminal.scrollback_len(), tab.viewport.offset) + row, col};
}

// Drops the selection and scrolls to the newest output. The result tells whether anything visible
// changed, so that callers redraw just then; render_tab locks the terminal again, which is why the
// lock here ends early.
bool Controller::return_to_live(TabState &tab) {
    std::size_t history = 0;
    {
        std::lock_guard lock(tab.terminal().mutex);
        history = tab.terminal().terminal.scrollback_len();
    }
    const bool changed = tab.viewport.offset != 0 || tab.selection.has_value();
    tab.viewport.reset(history);
    tab.selection.reset();
    return changed;
}

void Controller::key(MainWindow &window, const QString &text, bool ctrl, bool alt, bool shift, bool meta) {
    bool reconnect_tab = false;
    TabId id = 0;
    {
        Use use(busy_);
        if (!use) return;
        TabState *tab = find(TabId(std::max(window.get_active_connection_tab(), 0)));
        if (!tab) return;
        id = tab->id;
        // An ended tab sends nothing. With its banner up for 300 ms an Enter is ignored, at 600 ms
        // it reconnects; show_banner restarts that clock whenever the tab is shown again.
        if (tab->exit) {
            reconnect_tab =
                is_enter(text) && std::chrono::steady_clock::now() - tab->banner_shown_at >= BANNER_READ_TIME;
        } else {
            bool app_cursor = false;
            {
                // The remote can switch cursor key mode at any moment, and the mode changes the
                // bytes of the arrow keys, so it is read anew for each key.
                std::lock_guard lock(tab->terminal().mutex);
                app_cursor = tab->terminal().terminal.app_cursor();
            }
            const auto bytes =
                terminal::encode_key(text.toStdU32String(), {ctrl, alt, shift, meta}, app_cursor);
            if (!bytes) return;
            // Keys pressed while a paste is awaited are queued, already encoded, so they reach the
            // remote after the pasted text.
            if (tab->waiting_paste)
                tab->waiting_paste->after.emplace_back(*bytes);
            else
                send_typed(window, *tab, *bytes);
        }
    }
    // Done outside the block above, once its Use has been released, and by id, so the tab pointer
    // found there is not carried over.
    if (reconnect_tab) {
        Use use(busy_);
        if (use) reconnect(window, id);
    }
}

// Input that was accepted clears the banner and brings the view back to live output. When the
// queue is full the view stays where it is and the banner says why.
void Controller::send_typed(MainWindow &window, TabState &tab, const std::string &bytes) {
    auto sent = tab.session->send_input(bytes);
    if (sent) {
        if (!tab.banner.isEmpty()) set_banner(window, tab, QString());
        if (return_to_live(tab)) render_tab(window, tab, true);
    } else if (sent.error() == InputError::Full) {
        set_banner(window, tab, BACKING_UP);
    }
}

void Controller::set_banner(MainWindow &window, TabState &tab, const QString &banner) {
    // Kept on the tab even when it is not in front; show_tab puts it up when the user comes back.
    tab.banner = banner;
    // A paste taken up late may belong to a tab that is no longer in front.
    if (window.get_active_connection_tab() == int(tab.id)) show_banner(window, tab);
}

void Controller::wheel(MainWindow &window, double delta, bool ctrl, double x, double y) {
    // Handled before busy_ is taken: zoom takes its own Use and would give up if this method
    // already held one.
    if (ctrl) {
        // A turn with no movement is not a zoom step.
        if (delta != 0) zoom(window, delta > 0 ? 1 : -1);
        return;
    }
    const QSizeF cell = cell_metrics(window);
    Use use(busy_);
    if (!use) return;
    TabState *tab = active_tab(window);
    if (!tab) return;
    bool alt_screen = false, sgr = false, app_cursor = false;
    std::uint16_t mouse_mode = 0;
    std::size_t history = 0;
    unsigned cols = 1, rows = 1;
    {
        std::lock_guard lock(tab->terminal().mutex);
        const auto &terminal = tab->terminal().terminal;
        alt_screen = terminal.alt_screen();
        mouse_mode = terminal.mouse_mode();
        sgr = terminal.sgr_mouse();
        app_cursor = terminal.app_cursor();
        history = terminal.scrollback_len();
        cols = terminal.cols();
        rows = terminal.rows();
    }
    // On the main screen the wheel scrolls the local history and sends nothing, even if the remote
    // has mouse reporting on.
    if (!alt_screen) {
        if (tab->viewport.wheel(delta, history)) render_tab(window, *tab, true);
        return;
    }
    // A NaN or infinity added to the remainder would stay there and spoil later turns.
    if (!std::isfinite(delta)) return;
    // Small turns add up to whole rows. Three turns of 0.4 rows make 1.2: one row is sent and 0.2
    // is kept. Truncating toward zero treats the other direction alike, -1.2 giving -1 and leaving
    // -0.2.
    tab->alt_wheel_remainder += delta / terminal::WHEEL_UNITS_PER_ROW;
    const double whole = std::trunc(tab->alt_wheel_remainder);
    tab->alt_wheel_remainder -= whole;
    const double count = std::abs(whole);
    if (count == 0 || tab->exit) return;
    const bool up = whole > 0;
    std::string bytes;
    // With mouse reporting on, the remote gets one wheel report per row at the pointer's cell;
    // otherwise the turn becomes arrow keys. Both are capped, so one violent turn cannot flood the
    // input queue.
    if (mouse_mode != 0) {
        const std::string report = terminal::encode_wheel(up, cell_index(x, cell.width(), cols),
                                                          cell_index(y, cell.height(), rows), sgr);
        for (unsigned i = 0; i < std::min(count, double(terminal::MAX_WHEEL_REPORTS)); ++i) bytes += report;
    } else {
        bytes = terminal::encode_wheel_as_arrows(
            up, unsigned(std::min(count, double(terminal::MAX_WHEEL_ARROWS))), app_cursor);
    }
    (void)tab->session->send_input(std::move(bytes));
}

void Controller::mouse_down(MainWindow &window, double x, double y) {
    const QSizeF cell = cell_metrics(window);
    Use use(busy_);
    if (!use) return;
    TabState *tab = active_tab(window);
    if (!tab) return;
    const terminal::Pos pos = cell_at(*tab, x, y, cell);
    const auto now = std::chrono::steady_clock::now();
    const bool repeated =
        tab->last_click && tab->last_click->cell == pos && now - tab->last_click->at < MULTI_CLICK_INTERVAL;
    // Quick presses on the same cell cycle through 1, 2, 3 and back to 1, since 3 % 3 + 1 is 1.
    // One clears the selection, two select by word, three by line.
    tab->click_count = repeated ? tab->click_count % 3 + 1 : 1;
    tab->last_click = Click{now, pos};
    if (tab->click_count == 1)
        tab->selection.reset();
    else
        tab->selection = terminal::Selection{
            pos, pos, tab->click_count == 2 ? terminal::SelectionMode::Word : terminal::SelectionMode::Line};
    // The anchor of a drag: mouse_drag does nothing without it, and mouse_up clears it.
    tab->press = pos;
    render_tab(window, *tab, false);
}

void Controller::mouse_drag(MainWindow &window, double x, double y) {
    const QSizeF cell = cell_metrics(window);
    Use use(busy_);
    if (!use) return;
    TabState *tab = active_tab(window);
    if (!tab || !tab->press) return;
    std::size_t history = 0;
    {
        std::lock_guard lock(tab->terminal().mutex);
        history = tab->terminal().terminal.scrollback_len();
    }
    const std::size_t before = tab->viewport.offset;
    // A pointer above the area scrolls one line into the history per drag event, one below it a
    // line back toward live output.
    if (y < 0) {
        tab->viewport.offset = terminal::scroll_lines(tab->viewport.offset, 1, history);
        tab->viewport.history = history;
    } else if (const double height = window.get_terminal_area().height(); height > 0 && y > height) {
        tab->viewport.offset = terminal::scroll_lines(tab->viewport.offset, -1, history);
        tab->viewport.history = history;
    }
    const bool scrolled = tab->viewport.offset != before;
    // Taken after the scroll, so the position refers to the lines now in view; cell_at clamps a
    // pointer outside the area to the edge row, which extends the selection to the line just
    // revealed.
    const terminal::Pos pos = cell_at(*tab, x, y, cell);
    // A selection starts once the pointer leaves the pressed cell, so a slightly shaky click
    // selects nothing. One begun by a double or triple click keeps its mode and just moves its
    // head.
    if (!tab->selection) {
        if (pos != *tab->press)
            tab->selection = terminal::Selection{*tab->press, pos, terminal::SelectionMode::Character};
    } else {
        tab->selection->head = pos;
    }
    render_tab(window, *tab, scrolled);
}

void Controller::mouse_up(MainWindow &window) {
    Use use(busy_);
    if (!use) return;
    if (TabState *tab = active_tab(window)) tab->press.reset();
}

QClipboard *Controller::clipboard() {
    QClipboard *board = desktop_clipboard();
    if (!board) logger()->warn("Clipboard unavailable: {}", "no desktop session");
    return board;
}

void Controller::copy(MainWindow &window) {
    Use use(busy_);
    if (!use) return;
    TabState *tab = active_tab(window);
    if (!tab || !tab->selection) return;
    // Held while the text is extracted, because that reads the terminal's rows. An empty result
    // leaves the clipboard as it was.
    std::lock_guard lock(tab->terminal().mutex);
    const std::string text = terminal::extract(tab->terminal().terminal, *tab->selection);
    if (text.empty()) return;
    if (QClipboard *board = clipboard()) board->setText(QString::fromStdString(text));
}

void Controller::paste(MainWindow &window) {
    QClipboard *board = clipboard();
    if (!board) return;
    Use use(busy_);
    if (!use) return;
    TabState *tab = active_tab(window);
    if (!tab || tab->exit) return;
    // A further paste during the wait starts no second read: it is queued as an empty entry, which
    // marks where the same text is to be repeated.
    if (tab->waiting_paste) {
        tab->waiting_paste->after.emplace_back(std::nullopt);
        return;
    }
    const std::string x_display = clipboard_x_display();
    // Text this program put on the clipboard itself, or a clipboard without an X display, is read
    // directly and sent at once.
    if (board->ownsClipboard() || x_display.empty()) {
        send_paste(window, *tab, board->text());
        return;
    }
    // Copied in another program: its text is read off the UI thread, and comes within PASTE_WAIT
    // or not at all.
    if (!paste_reader_) paste_reader_ = std::make_unique<SelectionFetcher>(x_display, PASTE_LIMIT, X_STEP);
    // Ties the read and the timer to this one paste. Whichever comes first takes it up, and the
    // other then finds no waiting paste, or one with a different serial, and does nothing.
    const std::uint64_t serial = ++pastes_;
    tab->waiting_paste = WaitingPaste{serial, {}};
    const WeakWindow weak = as_weak(window);
    paste_reader_->fetch([weak, self = weak_from_this(), id = tab->id, serial](SelectionText read) {
        post_to_ui(weak, [self, id, serial, read = std::move(read)](MainWindow &alive) mutable {
            if (auto controller = self.lock()) controller->paste_arrived(alive, id, serial, std::move(read));
        });
    });
    QPointer<MainWindow> alive(&window);
    QTimer::singleShot(PASTE_WAIT, &window, [alive, self = weak_from_this(), id = tab->id, serial] {
        if (auto controller = self.lock(); controller && alive)
            controller->paste_arrived(*alive, id, serial, std::nullopt);
    });
}

void Controller::paste_arrived(MainWindow &window, TabId id, std::uint64_t serial,
                               std::optional<SelectionText> read) {
    Use use(busy_);
    if (!use) {
        // A handler that runs the event loop is under way: the paste is taken up after it.
        QPointer<MainWindow> alive(&window);
        QTimer::singleShot(0, &window, [alive, self = weak_from_this(), id, serial, read = std::move(read)] {
            if (auto controller = self.lock(); controller && alive)
                controller->paste_arrived(*alive, id, serial, read);
        });
        return;
    }
    TabState *tab = find(id);
    if (!tab || !tab->waiting_paste || tab->waiting_paste->serial != serial) return;
    // Moved out and cleared before anything is sent, so the tab counts as no longer waiting and
    // the late second call is ignored.
    const WaitingPaste waiting = std::move(*tab->waiting_paste);
    tab->waiting_paste.reset();
    // Its time is up: the read is given up unless a later paste asked for another one since.
    if (!read && serial == pastes_) paste_reader_->cancel();
    if (tab->exit) return;
    std::optional<QString> text;
    if (read && read->outcome == SelectionText::Outcome::Text) text = QString::fromStdString(read->text);
    if (text) send_paste(window, *tab, *text);
    // Replays what was queued, in order: a paste, then "a", a second paste and "b" send text, "a",
    // text, "b". If no text came, the typed keys still go out and the repeated pastes are skipped.
    for (const auto &typed : waiting.after) {
        if (typed)
            send_typed(window, *tab, *typed);
        else if (text)
            send_paste(window, *tab, *text);
    }
    // An answer that there is no text to paste ends quietly. The banner for other failures is set
    // last, because replaying typed keys would clear it.
    if (text || (read && read->outcome == SelectionText::Outcome::NoText)) return;
    set_banner(window, *tab,
               read && read->outcome == SelectionText::Outcome::TooLarge ? PASTE_TOO_LARGE : PASTE_LATE);
}

void Controller::send_paste(MainWindow &window, TabState &tab, const QString &text) {
    bool bracketed = false;
    {
        std::lock_guard lock(tab.terminal().mutex);
        bracketed = tab.terminal().terminal.bracketed_paste();
    }
    const std::string bytes = terminal::encode_paste(text.toStdU32String(), bracketed);
    // The text was encoded whole, so bracket markers are not repeated per chunk: 10000 bytes go
    // out as 4096, 4096 and 1808. Sending stops at the first refusal, as later chunks would leave
    // a gap in the middle of the text; chunks already accepted stay sent.
    for (std::size_t at = 0; at < bytes.size(); at += PASTE_CHUNK_BYTES) {
        if (!tab.session->send_input(bytes.substr(at, PASTE_CHUNK_BYTES))) {
            set_banner(window, tab, PASTE_CUT);
            break;
        }
    }
    if (return_to_live(tab)) render_tab(window, tab, true);
}

}  // namespace app::sessions::ssh
