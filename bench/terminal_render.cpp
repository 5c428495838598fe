// Cost of turning a terminal's rows into runs and of assigning them to row slots: a full
// pass over a coloured 200x50 screen, and the per-line work while output scrolls.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "terminal/emulator.h"
#include "terminal/recycle.h"
#include "terminal/render.h"

namespace {

std::string coloured_line(int n) {
    std::string line;
    for (int word = 0; word < 20; ++word) {
        line +=
            "\x1b[3" + std::to_string((n + word) % 8) + "m" + "word" + std::to_string(n % 100) + "\x1b[0m ";
    }
    return line + "\r\n";
}

std::vector<terminal::RunList> runs_of(const terminal::Terminal &term) {
    std::vector<terminal::RunList> rows;
    for (unsigned r = 0; r < term.rows(); ++r) {
        rows.push_back(terminal::row_runs(term.screen_row(r), terminal::DEFAULT_FG, terminal::DEFAULT_BG));
    }
    return rows;
}

void full_screen_runs(benchmark::State &state) {
    terminal::Terminal term(200, 50);
    for (int i = 0; i < 50; ++i) term.feed(coloured_line(i));
    for (auto _ : state) benchmark::DoNotOptimize(runs_of(term));
}

void scroll_one_line_and_recycle(benchmark::State &state) {
    terminal::Terminal term(200, 50);
    terminal::Recycler<terminal::RunList> recycler(50, {});
    std::vector<terminal::RunList> rows(50);
    int n = 0;
    for (auto _ : state) {
        term.feed(coloured_line(n++));
        for (unsigned r : term.take_dirty()) {
            rows[r] = terminal::row_runs(term.screen_row(r), terminal::DEFAULT_FG, terminal::DEFAULT_BG);
        }
        benchmark::DoNotOptimize(recycler.update(rows));
    }
}

BENCHMARK(full_screen_runs);
BENCHMARK(scroll_one_line_and_recycle);

}  // namespace
