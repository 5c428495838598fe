// Throughput of Terminal::feed on five corpora at two screen sizes, beside libvterm fed the
// same bytes in the same run. Targets: at least twice libvterm's bytes per second on every
// corpus, three times on the 200x50 ASCII (scrolling) corpus.
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <random>
#include <string>
#include <vector>

#include "terminal/emulator.h"

namespace {

// A lower bound: the generators that append whole pieces run slightly past 1 MiB, and random_bytes
// hits it exactly.
constexpr std::size_t CORPUS_BYTES = 1 << 20;

// Each line is 82 bytes, so the loop stops after 12788 lines at 1048616 bytes. The fixed seed
// gives the same bytes on each run.
std::string ascii_lines() {
    std::string out;
    std::mt19937 rng(1);
    while (out.size() < CORPUS_BYTES) {
        for (int i = 0; i < 80; ++i) out.push_back(static_cast<char>(' ' + rng() % 95));
        out += "\r\n";
    }
    return out;
}

// Puts an escape sequence before every three letters, so the parser and attribute changes outweigh
// the text.
std::string dense_sgr() {
    std::string out;
    std::mt19937 rng(2);
    while (out.size() < CORPUS_BYTES) {
        switch (rng() % 3) {
            case 0:
                out += "\x1b[38;5;" + std::to_string(rng() % 256) + "m";
                break;
            case 1:
                out += "\x1b[48;2;" + std::to_string(rng() % 256) + ";" + std::to_string(rng() % 256) + ";" +
                       std::to_string(rng() % 256) + "m";
                break;
            default:
                // Colon form of direct colour; the empty field between the two colons is the
                // colour space.
                out += "\x1b[1;4;38:2::" + std::to_string(rng() % 256) + ":10:20m";
                break;
        }
        for (int i = 0; i < 3; ++i) out.push_back(static_cast<char>('a' + rng() % 26));
        // Attributes pile up across groups until this reset, which comes after about 20 groups, or
        // 60 letters, on average.
        if (rng() % 20 == 0) out += "\x1b[0m\r\n";
    }
    return out;
}

std::string wide_utf8() {
    std::string out;
    std::mt19937 rng(3);
    int col = 0;
    while (out.size() < CORPUS_BYTES) {
        if (rng() % 4 == 0) {
            out.push_back(static_cast<char>('a' + rng() % 26));
            col += 1;
        } else {
            // Stays within U+4E00 to U+9DFF, where UTF-8 always takes three bytes: U+4E00 becomes
            // E4 B8 80.
            const char32_t ch = 0x4E00 + rng() % 0x5000;
            out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
            out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
            col += 2;
        }
        // col counts cells, not bytes. A line ends at 78 or 79 cells, so it fits 80 columns
        // without wrapping.
        if (col >= 78) {
            out += "\r\n";
            col = 0;
        }
    }
    return out;
}

// Enters the alternate screen once and never leaves it, so repeated passes over the corpus stay
// there.
std::string alt_screen_writes() {
    std::string out = "\x1b[?1049h";
    std::mt19937 rng(4);
    while (out.size() < CORPUS_BYTES) {
        // Positions span 200x50; on the 80x24 screen, larger ones are clamped to its edge.
        out += "\x1b[" + std::to_string(1 + rng() % 50) + ";" + std::to_string(1 + rng() % 200) + "H";
        if (rng() % 4 == 0) out += "\x1b[3" + std::to_string(rng() % 8) + "m";
        for (int i = 0, n = 1 + static_cast<int>(rng() % 12); i < n; ++i)
            out.push_back(static_cast<char>('A' + rng() % 26));
        if (rng() % 16 == 0) out += "\x1b[K";
    }
    return out;
}

std::string random_bytes() {
    std::string out(CORPUS_BYTES, '\0');
    std::mt19937 rng(5);
    for (char &ch : out) ch = static_cast<char>(rng());
    return out;
}

// Builds all five corpora on the first call. The order must match CORPUS_NAMES, and `which` must
// be 0 to 4.
const std::string &corpus(int which) {
    static const std::vector<std::string> CORPORA = {ascii_lines(), dense_sgr(), wide_utf8(),
                                                     alt_screen_writes(), random_bytes()};
    return CORPORA[static_cast<std::size_t>(which)];
}

constexpr const char *CORPUS_NAMES[] = {"ascii_lines", "dense_sgr", "wide_utf8", "alt_screen",
                                        "random_bytes"};

// Fetches the corpus before the timed loop. One terminal serves all iterations, so each pass
// starts from the state the last one left.
void quintaris_feed(benchmark::State &state, int which, unsigned cols, unsigned rows) {
    const std::string &bytes = corpus(which);
    terminal::Terminal term(cols, rows);
    for (auto _ : state) {
        term.feed(bytes);
        benchmark::DoNotOptimize(term.take_replies());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void discard_output(const char *, size_t, void *) {}

void libvterm_feed(benchmark::State &state, int which, unsigned cols, unsigned rows) {
    const std::string &bytes = corpus(which);
    // Takes rows before columns, the reverse of Terminal's constructor.
    VTerm *vt = vterm_new(static_cast<int>(rows), static_cast<int>(cols));
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, discard_output, nullptr);
    VTermScreen *screen = vterm_obtain_screen(vt);
    // Without this, libvterm's screen layer keeps no alternate buffer for the alt_screen corpus to
    // switch to.
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    for (auto _ : state) {
        vterm_input_write(vt, bytes.data(), bytes.size());
        // Timed too, so pending screen damage is part of the measured work.
        vterm_screen_flush_damage(screen);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    // Frees the screen as well, since it belongs to vt.
    vterm_free(vt);
}

// Registers 20 benchmarks during static initialisation, pairing both emulators for each corpus and
// size, as in quintaris/ascii_lines/80x24 and libvterm/ascii_lines/80x24.
const bool REGISTERED = [] {
    for (int which = 0; which < 5; ++which) {
        for (const auto [cols, rows] : {std::pair{80u, 24u}, std::pair{200u, 50u}}) {
            const std::string suffix =
                std::string(CORPUS_NAMES[which]) + "/" + std::to_string(cols) + "x" + std::to_string(rows);
            benchmark::RegisterBenchmark(("quintaris/" + suffix).c_str(), quintaris_feed, which, cols, rows);
            benchmark::RegisterBenchmark(("libvterm/" + suffix).c_str(), libvterm_feed, which, cols, rows);
        }
    }
    return true;
}();

}  // namespace
