// How long the window keeps a click waiting while another program copies a large text, with an
// RDP tab open on xrdp whose clipboard is on: the session then reads every text copied on the
// desktop, and each text field of the window asks the new owner what it holds.
//
// Before the tries the sidebar is hidden and shown again, as a user makes room for the session:
// its search field then hears of a change after the session's clipboard does.
//
// Each try copies a text of 10 MB or 100 MB with `xclip -selection clipboard` on the program's
// display and, for WATCH from then on, clicks the sidebar's two tree rows in turn (through XTest,
// as xdotool does). A click is timed from its sending to the moment the window shows the clicked
// row selected, read from the window's pixels about every millisecond; a try's gap is its
// slowest click. Between tries a short text is copied, so that each try starts from a settled
// clipboard.
//
// Counters (milliseconds): try_1 ... try_10, the gap of each try; max_ms, the largest of them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "frame_rate_probe.h"
#include "peers/process.h"
#include "peers/xrdp.h"

namespace {

using namespace frame_rate;
using namespace std::chrono_literals;

constexpr int TRIES = 10;
constexpr auto WATCH = 8s;
// Past this a click counts as unanswered: the try's gap is at least this long.
constexpr auto GIVE_UP = 15s;
// The two tree rows, and the status mark of the first tab (green once its session shows).
constexpr int ROW_X = ENTRY_X, FIRST_ROW_Y = ENTRY_Y, SECOND_ROW_Y = ENTRY_Y + 34;
constexpr int TAB_MARK_X = SIDEBAR + 177, TAB_MARK_Y = 23;
constexpr long CONNECTED_GREEN = 0x28c840;
// The tab bar's button that hides and shows the sidebar, beside the sidebar while it shows and at
// the window's edge while it does not.
constexpr int SIDEBAR_TOGGLE_X = 24, SIDEBAR_TOGGLE_Y = 23;

// Clicks through XTest on a display connection of its own.
class Clicker {
public:
    explicit Clicker(const std::string &display) : x_(XOpenDisplay(display.c_str())) {
        if (!x_) throw std::runtime_error("cannot open display " + display);
    }
    ~Clicker() { XCloseDisplay(x_); }
    Clicker(const Clicker &) = delete;
    Clicker &operator=(const Clicker &) = delete;

    void click(int x, int y) {
        XTestFakeMotionEvent(x_, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(x_, 1, True, CurrentTime);
        XTestFakeButtonEvent(x_, 1, False, CurrentTime);
        XSync(x_, False);
    }

private:
    Display *x_;
};

// A text file of `bytes` bytes of short lines.
void write_text(const std::filesystem::path &file, size_t bytes) {
    const std::string line = "a line of a large copied text, 0123456789 Grüße ✓\n";
    std::ofstream out(file, std::ios::binary);
    for (size_t written = 0; written < bytes; written += line.size())
        out.write(line.data(), std::streamsize(std::min(line.size(), bytes - written)));
}

void copy_file(const std::string &display, const std::filesystem::path &file) {
    peers::run({"env", "DISPLAY=" + display, "sh", "-c",
                "xclip -selection clipboard -i < \"$0\" >/dev/null 2>&1", file.string()});
}

void copy_stall(benchmark::State &state) {
    const size_t megabytes = size_t(state.range(0));
    try {
        const peers::Xrdp server;
        const peers::TempDir home;
        const std::string second_entry =
            "INSERT INTO servers (id, name, is_folder, is_expanded, level, parent_id, position) VALUES (2, "
            "'Second entry', 0, 0, 0, -1, 2);";
        Program::store(home.path(),
                       Program::rdp_entry_sql(server.port(), "TLS", server.user(), true) + second_entry);
        const Program program(home.path());
        if (!program.connect_first_entry(server.password()))
            return state.SkipWithError(("no certificate prompt: " + program.log()).c_str());
        if (!program.wait_for_colour(TAB_MARK_X, TAB_MARK_Y, CONNECTED_GREEN))
            return state.SkipWithError(("the session never showed: " + program.log()).c_str());
        std::this_thread::sleep_for(3s);  // the clipboard channel comes up after the picture

        const auto text = home.path() / "text";
        const auto small = home.path() / "small";
        write_text(text, megabytes << 20);
        write_text(small, 100);
        Clicker clicker(program.display());
        for (int x : {SIDEBAR + SIDEBAR_TOGGLE_X, SIDEBAR_TOGGLE_X}) {
            clicker.click(x, SIDEBAR_TOGGLE_Y);
            std::this_thread::sleep_for(1s);
        }
        // The colour of each row when it is the selected one.
        long selected[2] = {};
        const int rows[2] = {FIRST_ROW_Y, SECOND_ROW_Y};
        for (int i : {1, 0}) {
            clicker.click(ROW_X, rows[i]);
            std::this_thread::sleep_for(1s);
            selected[i] = program.pixel_at(ROW_X, rows[i]);
        }
        if (selected[0] == program.pixel_at(ROW_X, rows[1]))
            return state.SkipWithError("a selected row looks like one that is not");

        for (auto _ : state) {
            double largest = 0;
            int next = 1;  // the first row is selected
            for (int attempt = 1; attempt <= TRIES; ++attempt) {
                copy_file(program.display(), small);
                std::this_thread::sleep_for(2s);
                double gap = 0;
                std::thread copy([&] { copy_file(program.display(), text); });
                const auto watch_end = Clock::now() + WATCH;
                while (Clock::now() < watch_end) {
                    clicker.click(ROW_X, rows[next]);
                    const auto sent = Clock::now();
                    while (program.pixel_at(ROW_X, rows[next]) != selected[next] &&
                           Clock::now() - sent < GIVE_UP)
                        std::this_thread::sleep_for(1ms);
                    gap =
                        std::max(gap, std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                    next = 1 - next;
                    std::this_thread::sleep_for(20ms);
                }
                copy.join();
                state.counters["try_" + std::to_string(attempt)] = gap;
                largest = std::max(largest, gap);
            }
            state.counters["max_ms"] = largest;
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

}  // namespace

BENCHMARK(copy_stall)->Arg(10)->Arg(100)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
