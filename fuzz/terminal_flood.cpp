// Feeds a flood of random bytes (default 256 MiB) in 64 KiB chunks, with a resize now and
// then, checks the invariants after every chunk and fails when the peak resident size
// exceeds the given bound in MiB (default 256).
// Built and run by scripts/fuzz.sh.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "terminal/emulator.h"
#include "terminal_invariants.h"

int main(int argc, char **argv) {
    const unsigned long long total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256ull << 20;
    const long bound_mib = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 256;
    std::mt19937_64 rng(7);
    std::string chunk(64 * 1024, '\0');
    terminal::Terminal term(200, 50);
    for (unsigned long long fed = 0; fed < total; fed += chunk.size()) {
        for (std::size_t i = 0; i < chunk.size(); i += 8) {
            const std::uint64_t word = rng();
            for (std::size_t k = 0; k < 8; ++k) chunk[i + k] = static_cast<char>(word >> (8 * k));
        }
        term.feed(chunk);
        term.take_replies();
        term.take_dirty();
        if ((fed >> 16) % 512 == 511) term.resize(80 + rng() % 200, 24 + rng() % 60);
        const std::string broken = terminal::testing::broken_invariant(term);
        if (!broken.empty()) {
            std::fprintf(stderr, "invariant broken after %llu bytes: %s\n", fed, broken.c_str());
            return 1;
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long peak_mib = usage.ru_maxrss / 1024;
    std::printf("fed %llu bytes; history %zu rows; peak resident %ld MiB (bound %ld)\n", total,
                term.scrollback_len(), peak_mib, bound_mib);
    return peak_mib <= bound_mib ? 0 : 1;
}
