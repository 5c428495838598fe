// libFuzzer target for Terminal::feed: the first two bytes choose the screen size, a 0xFF
// byte splits the input into separate feed calls and every 4096th byte a resize happens.
// Built and run by scripts/fuzz.sh.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "terminal/emulator.h"
#include "terminal_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2) return 0;
    terminal::Terminal term(data[0] % 200, data[1] % 100);
    std::size_t start = 2;
    for (std::size_t i = 2; i <= size; ++i) {
        if (i == size || data[i] == 0xFF) {
            term.feed(std::span(data + start, i - start));
            start = i + 1;
        }
        if (i % 4096 == 0 && i < size) term.resize(data[i] % 220, data[i - 1] % 110);
    }
    const std::string broken = terminal::testing::broken_invariant(term);
    if (!broken.empty()) {
        std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
