/*
 * Feeds a terminal random bytes and oversized escape sequences, then checks that broken_invariant
 * reports nothing and that titles and replies keep to their limits. The random test uses a fixed
 * seed so a failing round can be repeated, and mixes in resizes. The other test sends hand-built
 * extremes to one terminal and ends with plain text, which must still print.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "terminal/emulator.h"
#include "terminal_invariants.h"

namespace terminal {
namespace {

using testing::broken_invariant;

// Random bytes biased towards the bytes that drive the interpreter.
std::string hostile_chunk(std::mt19937 &rng, std::size_t size) {
    static constexpr char INTERESTING[] =
        "\x1b[]P;:?>0123456789mHJKrhl\x07\x9c\x18\x1a\xc3\xe4\xf0\x80\xbf\n\r\b\t";
    std::string out(size, '\0');
    for (char &ch : out) {
        // About one byte in three is arbitrary; the rest come from the table, where the minus one
        // leaves out its terminating NUL.
        ch = rng() % 3 == 0 ? static_cast<char>(rng()) : INTERESTING[rng() % (sizeof(INTERESTING) - 1)];
    }
    return out;
}

TEST(HostileInput, InvariantsHoldUnderRandomBytesAndResizes) {
    std::mt19937 rng(99);
    Terminal term(80, 24);
    for (int round = 0; round < 400; ++round) {
        term.feed(hostile_chunk(rng, 1 + rng() % 8192));
        // Either size can come out as 0, which the terminal clamps to 1.
        if (round % 37 == 0) term.resize(rng() % 300, rng() % 120);
        ASSERT_EQ(broken_invariant(term), "") << "round " << round;
        ASSERT_LE(term.take_replies().size(), Terminal::MAX_REPLY_BYTES);
        term.take_dirty();
    }
}

TEST(HostileInput, OversizedSequencesStayBounded) {
    Terminal term(80, 24);
    term.feed("\x1b[" + std::string(100000, '9') + "m");        // one huge parameter
    term.feed("\x1b[" + std::string(100000, ';') + "m");        // far too many parameters
    term.feed("\x1b[" + std::string(100000, ' ') + "m");        // endless intermediates
    term.feed("\x1b]0;" + std::string(1 << 20, 'x') + "\x07");  // a megabyte of title
    term.feed("\x1bP" + std::string(1 << 20, 'y'));             // an unterminated string
    term.feed("\x1b\\ok");
    EXPECT_EQ(broken_invariant(term), "");
    EXPECT_EQ(term.title().size(), Terminal::MAX_TITLE_CHARS);
    EXPECT_EQ(term.screen_row(0)[0].ch, U'o');

    std::string requests;
    // At seven bytes per answer, this asks for 700,000 bytes of replies.
    for (int i = 0; i < 100000; ++i) requests += "\x1b[c";
    term.feed(requests);
    EXPECT_LE(term.take_replies().size(), Terminal::MAX_REPLY_BYTES);
}

}  // namespace
}  // namespace terminal
