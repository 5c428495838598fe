// Memory of the Quintaris program over many connects: one xrdp entry at 1920x1080 connected through
// the program's own window and closed again, CYCLES times in one program, each session shown for a
// second before its tab is closed. The first cycles fill what the program keeps for the rest of its
// run (the toolkit's caches, FreeRDP's once-made tables), so the growth is measured after them.
//
// Counters:
//   rss_mb_first      resident memory (VmRSS, MiB) after WARM_CYCLES cycles.
//   rss_mb_last       resident memory after all CYCLES cycles.
//   mb_per_cycle      (last - first) / (CYCLES - WARM_CYCLES).
//   threads, fds      the program's threads and open descriptors at the end, beside those after the
//                     first cycles (threads_first, fds_first).
#include <benchmark/benchmark.h>

#include <thread>

#include "frame_rate_probe.h"
#include "peers/process.h"
#include "peers/process_counts.h"
#include "peers/xrdp.h"

namespace {

using namespace frame_rate;
using namespace std::chrono_literals;

constexpr int CYCLES = 50, WARM_CYCLES = 5;

// The first tab's close button.
constexpr int TAB_CLOSE_X = SIDEBAR + 296, TAB_CLOSE_Y = 23;

void connect_and_close_on_xrdp(benchmark::State &state) {
    try {
        const peers::Xrdp server;
        const peers::TempDir home;
        Program::store(home.path(), Program::rdp_entry_sql(server.port(), "TLS", server.user()));
        const Program program(home.path());
        for (auto _ : state) {
            double first = 0;
            for (int cycle = 1; cycle <= CYCLES; ++cycle) {
                if (!program.connect_first_entry(server.password()))
                    return state.SkipWithError(("no certificate prompt: " + program.log()).c_str());
                if (!program.wait_for_colour(TAB_MARK_X, TAB_MARK_Y, CONNECTED_GREEN))
                    return state.SkipWithError(
                        ("cycle " + std::to_string(cycle) + " never connected: " + program.log()).c_str());
                std::this_thread::sleep_for(1s);
                program.click(TAB_CLOSE_X, TAB_CLOSE_Y);
                if (!program.wait_for_colour(TAB_MARK_X, TAB_MARK_Y, CONNECTED_GREEN, false))
                    return state.SkipWithError(("cycle " + std::to_string(cycle) + "'s tab stayed").c_str());
                // The session's thread ends after its tab: its memory is gone once it has.
                std::this_thread::sleep_for(2s);
                if (cycle == WARM_CYCLES) {
                    first = rss_mib(program.pid());
                    state.counters["threads_first"] = double(peers::threads_of(program.pid()));
                    state.counters["fds_first"] = double(peers::descriptors_of(program.pid()));
                }
            }
            const double last = rss_mib(program.pid());
            state.counters["rss_mb_first"] = first;
            state.counters["rss_mb_last"] = last;
            state.counters["mb_per_cycle"] = (last - first) / (CYCLES - WARM_CYCLES);
            state.counters["threads"] = double(peers::threads_of(program.pid()));
            state.counters["fds"] = double(peers::descriptors_of(program.pid()));
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

}  // namespace

BENCHMARK(connect_and_close_on_xrdp)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
