// How long a large text copied on this computer takes to reach the remote session, with an RDP tab
// open on xrdp whose clipboard is on.
//
// Each try copies a text of 10 MB or 100 MB with `xclip -selection clipboard` on the program's
// display and at once pastes it in the session (`xclip -o` there, as the session's user, its bytes
// counted): the program reads the text from xclip, xrdp's channel server asks the program for it,
// and the program sends it over the clipboard channel. The same text is then pasted once more,
// which the program answers from the text it holds: the time of the channel alone. Between tries a
// short text is copied and pasted, so that each try starts from a settled clipboard.
//
// Counters (seconds): copied_1 ... copied_3, from the copy to the whole text pasted in the session;
// again_1 ... again_3, the second paste; copied_median and again_median; program_cpu and xrdp_cpu,
// the CPU time (user and system) the program and xrdp spent on the median second paste, where the
// time of a paste goes.
//
// QUINTARIS_BENCH_PROGRAM names another build of the program to measure in its place.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "frame_rate_probe.h"
#include "peers/process.h"
#include "peers/x_clipboard.h"
#include "peers/xrdp.h"

namespace {

using namespace frame_rate;
using namespace std::chrono_literals;
namespace clip = peers::x_clipboard;

constexpr int TRIES = 3;
// A paste that has not ended by then counts as failed.
constexpr int PASTE_LIMIT_S = 120;
constexpr int TAB_MARK_X = SIDEBAR + 177, TAB_MARK_Y = 23;
constexpr long CONNECTED_GREEN = 0x28c840;

// A text file of whole short lines, about `bytes` bytes; its size.
size_t write_text(const std::filesystem::path &file, size_t bytes) {
    const std::string line = "a line of a large copied text, 0123456789 Grüße ✓\n";
    std::ofstream out(file, std::ios::binary);
    size_t written = 0;
    for (; written + line.size() <= std::max(bytes, line.size()); written += line.size()) out << line;
    return written;
}

// The bytes that a paste in the session gets; none when it fails.
std::optional<size_t> pasted_bytes(const peers::Xrdp &server) {
    std::vector<std::string> argv = server.in_session();
    argv.insert(
        argv.end(),
        {"sh", "-c", "timeout \"$0\" xclip -selection clipboard -o -t UTF8_STRING 2>/dev/null | wc -c",
         std::to_string(PASTE_LIMIT_S)});
    std::string output;
    if (peers::run(argv, &output) != 0) return std::nullopt;
    return std::stoull(output);
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Copies and pastes as the header says, once the program's clipboard reaches the session.
void measure_pastes(benchmark::State &state, const peers::Xrdp &server, const Program &program,
                    const std::filesystem::path &dir) {
    const auto text = dir / "text";
    const auto small = dir / "small";
    const size_t bytes = write_text(text, size_t(state.range(0)) * 1'000'000);
    const size_t small_bytes = write_text(small, 100);
    const auto desktop = clip::on_display(program.display());
    const auto offered = Clock::now() + 60s;
    while (!clip::copy_file(desktop, small) || pasted_bytes(server) != small_bytes)
        if (Clock::now() > offered)
            return state.SkipWithError("the program's clipboard never reached the session");
    for (auto _ : state) {
        struct Again {
            double seconds, program_cpu, xrdp_cpu;
        };
        std::vector<double> copied;
        std::vector<Again> again;
        for (int attempt = 1; attempt <= TRIES; ++attempt) {
            if (!clip::copy_file(desktop, small) || pasted_bytes(server) != small_bytes)
                return state.SkipWithError("a short text did not reach the session");
            const auto start = Clock::now();
            if (!clip::copy_file(desktop, text)) return state.SkipWithError("xclip could not copy");
            const auto first = pasted_bytes(server);
            copied.push_back(seconds_since(start));
            const double program_cpu = process_cpu_seconds(program.pid());
            const double xrdp_cpu = process_cpu_seconds(server.server_pid());
            const auto second_start = Clock::now();
            const auto second = pasted_bytes(server);
            again.push_back({seconds_since(second_start), process_cpu_seconds(program.pid()) - program_cpu,
                             process_cpu_seconds(server.server_pid()) - xrdp_cpu});
            if (first != bytes || second != bytes)
                return state.SkipWithError(("the session pasted " + std::to_string(first.value_or(0)) +
                                            " and " + std::to_string(second.value_or(0)) + " bytes")
                                               .c_str());
            state.counters["copied_" + std::to_string(attempt)] = copied.back();
            state.counters["again_" + std::to_string(attempt)] = again.back().seconds;
        }
        state.counters["copied_median"] = median(copied);
        std::sort(again.begin(), again.end(),
                  [](const Again &a, const Again &b) { return a.seconds < b.seconds; });
        const Again &middle = again[again.size() / 2];
        state.counters["again_median"] = middle.seconds;
        state.counters["program_cpu"] = middle.program_cpu;
        state.counters["xrdp_cpu"] = middle.xrdp_cpu;
    }
}

void paste_time(benchmark::State &state) {
    try {
        const peers::Xrdp server;
        const peers::TempDir home;
        Program::store(home.path(), Program::rdp_entry_sql(server.port(), "TLS", server.user(), true));
        const Program program(home.path());
        if (!program.connect_first_entry(server.password()))
            return state.SkipWithError(("no certificate prompt: " + program.log()).c_str());
        if (!program.wait_for_colour(TAB_MARK_X, TAB_MARK_Y, CONNECTED_GREEN))
            return state.SkipWithError(("the session never showed: " + program.log()).c_str());
        measure_pastes(state, server, program, home.path());
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

}  // namespace

BENCHMARK(paste_time)->Arg(10)->Arg(100)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
