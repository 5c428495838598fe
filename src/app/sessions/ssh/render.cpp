#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "app/sessions/ssh/controller.h"
#include "window/main_window.h"

namespace app::sessions::ssh {
namespace {

constexpr QSizeF FALLBACK_CELL{9, 18};
constexpr int PROBE_CHARACTERS = 80;
constexpr double MIN_FONT_SIZE = 8;
constexpr double MAX_FONT_SIZE = 32;
constexpr int MAX_COLS = 500;
constexpr int MAX_ROWS = 200;
// Output is drawn into the row models at most once a frame, for at most FLUSH_BUDGET of the UI
// thread's time; what is left waits for the next frame.
constexpr auto FRAME = std::chrono::milliseconds(16);
constexpr auto FLUSH_BUDGET = std::chrono::milliseconds(6);

QColor color_of(terminal::Rgb rgb) { return QColor(rgb.r, rgb.g, rgb.b); }

TermRun to_term_run(const terminal::Run &run) {
    TermRun out;
    out.text = QString::fromStdString(run.text);
    out.col = int(run.col);
    out.cols = int(run.cols);
    out.fg = color_of(run.fg);
    out.has_bg = run.bg.has_value();
    out.bg = run.bg ? color_of(*run.bg) : QColor(0, 0, 0, 0);
    out.bold = run.bold;
    out.italic = run.italic;
    out.underline = run.underline;
    return out;
}

// floor(length / cell) as an integer, saturated (not a number gives 0), then clamped.
int cells_in(double length, double cell, int low, int high) {
    const double count = std::floor(length / cell);
    if (std::isnan(count)) return low;
    return int(std::clamp(count, double(low), double(high)));
}

// The row's runs, then blank ones (no text, no cells, at the row's end) up to `shown` runs: a row
// model never shrinks, so the view keeps its run elements and only updates them, where creating
// and destroying elements would hold the UI thread for milliseconds a row.
std::vector<TermRun> padded_runs(const terminal::RunList &row, std::size_t shown) {
    std::vector<TermRun> runs;
    runs.reserve(std::max(row.size(), shown));
    for (const auto &run : row) runs.push_back(to_term_run(run));
    TermRun blank;
    blank.col = runs.empty() ? 0 : runs.back().col + runs.back().cols;
    blank.fg = color_of(terminal::DEFAULT_FG);
    runs.resize(std::max(runs.size(), shown), blank);
    return runs;
}

terminal::RunList runs_of(const terminal::Row *row) {
    if (!row) return {};
    return terminal::row_runs(*row, terminal::DEFAULT_FG, terminal::DEFAULT_BG);
}

}  // namespace

View::View(unsigned rows) : recycler(rows, terminal::RunList{}), visible_runs(rows), stale(rows, 0) {
    slot_models.reserve(rows);
    for (unsigned i = 0; i < rows; ++i) {
        // The UI may still hold a model for a moment after the view is dropped: delete it from the
        // event loop.
        slot_models.emplace_back(new RunModel(), [](RunModel *model) { model->deleteLater(); });
        slot_rows.push_back(int(i));
    }
}

std::vector<TermRow> View::rows() const {
    std::vector<TermRow> out;
    out.reserve(slot_models.size());
    for (const auto &model : slot_models) out.push_back({model});
    return out;
}

QSizeF cell_metrics(const MainWindow &window) {
    const double w = window.get_terminal_probe_w() / PROBE_CHARACTERS;
    const double h = window.get_terminal_probe_h();
    if (w > 1 && h > 1) return {w, h};
    return FALLBACK_CELL;
}

std::pair<std::uint16_t, std::uint16_t> grid_for(QSizeF area, QSizeF cell) {
    return {std::uint16_t(cells_in(area.width(), cell.width(), 2, MAX_COLS)),
            std::uint16_t(cells_in(area.height(), cell.height(), 1, MAX_ROWS))};
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> window_grid(const MainWindow &window) {
    const QSizeF area = window.get_terminal_area();
    if (!(area.width() > 0 && area.height() > 0)) return std::nullopt;
    return grid_for(area, cell_metrics(window));
}

void Controller::render_tab(MainWindow &window, TabState &tab, bool full, Flush flush) {
    View &view = tab.view;
    {
        auto &locked = tab.terminal();
        std::lock_guard lock(locked.mutex);
        const terminal::Terminal &terminal = locked.terminal;
        // Taken on every call, so a change is never counted twice.
        auto dirty = locked.terminal.take_dirty();
        const std::size_t slot_count = view.visible_runs.size();
        const std::size_t history = terminal.scrollback_len();
        bool rows_changed = false;
        if (full || tab.viewport.offset > 0 || view.rendered_offset > 0) {
            const std::size_t top = terminal::top_line(history, tab.viewport.offset);
            for (std::size_t i = 0; i < slot_count; ++i)
                view.visible_runs[i] = runs_of(terminal.line_at(top + i));
            rows_changed = true;
        } else if (!dirty.empty()) {
            for (unsigned row : dirty)
                if (row < slot_count && row < terminal.rows())
                    view.visible_runs[row] = runs_of(&terminal.screen_row(row));
            rows_changed = true;
        }
        // A switch to the other screen, or to other lines of the history, is drawn whole at once:
        // paced, the view would show rows of both for a frame or more.
        if (terminal.alt_screen() != view.rendered_alt_screen || tab.viewport.offset != view.rendered_offset)
            flush = Flush::All;
        view.rendered_offset = tab.viewport.offset;
        view.rendered_alt_screen = terminal.alt_screen();
        if (rows_changed) {
            const auto plan = view.recycler.update(view.visible_runs);
            for (std::size_t slot : plan.changed) view.stale[slot] = 1;
            if (!plan.moves.empty()) {
                for (const auto &[slot, row] : plan.moves)
                    if (slot < std::size_t(view.slot_rows.size())) view.slot_rows[qsizetype(slot)] = int(row);
                window.set_terminal_slots(view.slot_rows);
            }
        }
        window.set_terminal_cursor_col(int(terminal.cursor_col()));
        window.set_terminal_cursor_row(int(terminal.cursor_row()));
        window.set_terminal_cursor_cols(int(terminal.cursor_cols()));
        window.set_terminal_cursor_visible(tab.viewport.offset == 0 && terminal.cursor_visible());
        window.set_terminal_scroll_offset(int(std::min<std::size_t>(tab.viewport.offset, INT32_MAX)));
        window.set_terminal_scroll_history(int(history));

        std::vector<terminal::SelectionSpan> spans;
        if (tab.selection)
            spans = terminal::row_spans(*tab.selection, terminal,
                                        terminal::top_line(history, tab.viewport.offset), terminal.rows());
        if (!spans.empty() || tab.selection_shown) {
            std::vector<SelRect> rects;
            rects.reserve(spans.size());
            for (const auto &span : spans)
                rects.push_back({int(span.first_col), int(span.cols), int(span.row)});
            window.set_terminal_selection(std::move(rects));
            tab.selection_shown = !spans.empty();
        }
    }
    // The models are filled outside the lock: the reader goes on feeding the emulator meanwhile.
    flush_rows(window, tab, flush);
}

void Controller::flush_rows(MainWindow &window, TabState &tab, Flush flush) {
    View &view = tab.view;
    const auto started = std::chrono::steady_clock::now();
    const bool paced = flush == Flush::Paced;
    const bool any_stale = std::find(view.stale.begin(), view.stale.end(), 1) != view.stale.end();
    if (!any_stale) return;
    if (paced && started - view.last_flush < FRAME)
        return schedule_flush(window, tab, FRAME - (started - view.last_flush));
    bool drew = false;
    for (std::size_t row = 0; row < view.stale.size(); ++row) {
        const std::size_t slot = view.recycler.item_of_row(row);
        if (!view.stale[slot]) continue;
        if (paced && drew && std::chrono::steady_clock::now() - started >= FLUSH_BUDGET) {
            schedule_flush(window, tab, FRAME);
            break;
        }
        auto &model = static_cast<RunModel &>(*view.slot_models[slot]);
        model.set_rows(padded_runs(view.recycler.item(slot), model.rows().size()));
        view.stale[slot] = 0;
        drew = true;
    }
    view.last_flush = started;
}

void Controller::schedule_flush(MainWindow &window, TabState &tab,
                                std::chrono::steady_clock::duration delay) {
    if (tab.view.flush_scheduled) return;
    tab.view.flush_scheduled = true;
    arm_flush(window, tab.id, delay);
}

void Controller::arm_flush(MainWindow &window, TabId id, std::chrono::steady_clock::duration delay) {
    QPointer<MainWindow> alive(&window);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(delay);
    QTimer::singleShot(wait, &window, [alive, self = weak_from_this(), id] {
        auto controller = self.lock();
        if (!alive || !controller) return;
        Use use(controller->busy_);
        if (!use) return controller->arm_flush(*alive, id, FRAME);
        TabState *tab = controller->find(id);
        if (!tab) return;
        tab->view.flush_scheduled = false;
        if (alive->get_active_connection_tab() == int(id)) controller->flush_rows(*alive, *tab, Flush::Paced);
    });
}

void Controller::show_tab(MainWindow &window, TabState &tab) {
    window.set_terminal_rows(tab.view.rows());
    window.set_terminal_slots(tab.view.slot_rows);
    show_banner(window, tab);
    tab.selection_shown = true;
    render_tab(window, tab, true);
}

void Controller::show_banner(MainWindow &window, TabState &tab) {
    window.set_terminal_banner(tab.banner);
    tab.banner_shown_at = std::chrono::steady_clock::now();
}

bool Controller::resize_tab(MainWindow &window, TabState &tab, std::uint16_t cols, std::uint16_t rows) {
    {
        std::lock_guard lock(tab.terminal().mutex);
        if (tab.terminal().terminal.cols() == cols && tab.terminal().terminal.rows() == rows) return false;
    }
    tab.session->resize(cols, rows);
    tab.view = View(rows);
    tab.selection.reset();
    tab.press.reset();
    std::size_t history = 0;
    {
        std::lock_guard lock(tab.terminal().mutex);
        history = tab.terminal().terminal.scrollback_len();
    }
    tab.viewport.offset = terminal::scroll_lines(tab.viewport.offset, 0, history);
    tab.viewport.history = history;
    if (window.get_active_connection_tab() == int(tab.id)) show_tab(window, tab);
    return true;
}

void Controller::area_changed(MainWindow &window) {
    const auto grid = window_grid(window);
    if (!grid) return;
    Use use(busy_);
    // A change that finds the controller busy is left to the next one, or to the tab's next show.
    if (!use) return;
    if (TabState *tab = active_tab(window)) resize_tab(window, *tab, grid->first, grid->second);
}

void Controller::zoom(MainWindow &window, int step) {
    Use use(busy_);
    if (!use) return;
    const double wanted = step == 0
                              ? DEFAULT_FONT_SIZE
                              : std::clamp(font_size_ + (step > 0 ? 1 : -1), MIN_FONT_SIZE, MAX_FONT_SIZE);
    if (std::abs(wanted - font_size_) < std::numeric_limits<float>::epsilon()) return;
    font_size_ = wanted;
    window.set_terminal_font_size(wanted);
    // The window's probe follows the font size at once, so the cell is measured anew here.
    regrid_all(window);
}

void Controller::cell_changed(MainWindow &window) {
    Use use(busy_);
    if (use) regrid_all(window);
}

void Controller::regrid_all(MainWindow &window) {
    const auto grid = window_grid(window);
    if (!grid) return;
    for (auto &tab : tabs_) resize_tab(window, *tab, grid->first, grid->second);
}

}  // namespace app::sessions::ssh
