// The desktop clipboard's text read through an X connection of its own, from xclip on an X
// server of the test's own: whole, in pieces (a large text), refused past its limit, and nothing
// when nobody holds text; an owner that pauses is waited for while it is there; a text given up is
// ended as the selection protocol ends it, so that its owner goes on serving other programs.
#include "app/sessions/x_selection.h"
#include "app/sessions/selection_fetcher.h"
#include "peers/process.h"
#include "peers/wait.h"
#include "peers/x_clipboard.h"
#include "peers/xvfb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

namespace app::sessions {
namespace {

using namespace std::chrono_literals;
namespace clip = peers::x_clipboard;

// The bytes a process has written so far (to its X connection, for xclip).
size_t written_by(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (std::string key; io >> key;) {
        size_t value = 0;
        io >> value;
        if (key == "wchar:") return value;
    }
    return 0;
}

// `bytes` bytes of numbered lines.
std::string numbered_text(size_t bytes) {
    std::string text;
    for (size_t i = 0; text.size() < bytes; ++i) text += "line " + std::to_string(i) + " café ✓\n";
    text.resize(bytes);
    return text;
}

// A 20 MB text in a file of its own, for an owner that serves it in many pieces.
struct LargeTextFile {
    LargeTextFile() { std::ofstream(path, std::ios::binary) << text; }

    const peers::TempDir folder;
    const std::string text = numbered_text(20u << 20);
    const std::filesystem::path path = folder.path() / "text";
};

TEST(XSelection, ReadsTheClipboardWholeOrInPiecesUpToItsLimit) {
    const peers::Xvfb desktop;
    auto reader = SelectionReader::open(desktop.display());
    ASSERT_TRUE(reader);
    const std::atomic<bool> cancel{false};
    EXPECT_EQ(reader->read(1024, 2s, cancel).outcome, SelectionText::Outcome::NoText)
        << "nobody holds the clipboard";

    const peers::TempDir files;
    struct Case {
        const char *what;
        size_t bytes, limit;
        SelectionText::Outcome outcome;
    } cases[] = {
        {"small", 100, 1024, SelectionText::Outcome::Text},
        {"small, past the limit", 2000, 1024, SelectionText::Outcome::TooLarge},
        // xclip sends a text of more than about 1 MiB in pieces.
        {"in pieces", 3u << 20, 4u << 20, SelectionText::Outcome::Text},
        {"in pieces, past the limit", 3u << 20, 2u << 20, SelectionText::Outcome::TooLarge},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = numbered_text(c.bytes);
        const auto file = files.path() / "text";
        std::ofstream(file, std::ios::binary) << text;
        ASSERT_TRUE(clip::copy_file(clip::on_display(desktop.display()), file.string()));
        // xclip takes the clipboard from its background process, a moment after it returns.
        SelectionText read;
        peers::wait_until(
            [&] {
                read = reader->read(c.limit, 5s, cancel);
                return read.outcome == c.outcome &&
                       (c.outcome != SelectionText::Outcome::Text || read.text.size() == c.bytes);
            },
            5s, [] { std::this_thread::sleep_for(50ms); });
        EXPECT_EQ(read.outcome, c.outcome);
        if (c.outcome == SelectionText::Outcome::Text) {
            EXPECT_TRUE(read.text == text) << read.text.size();
        } else {
            EXPECT_GT(read.size, c.limit);
            // Given up in pieces: the size is only known to be larger than what had come.
            EXPECT_EQ(read.at_least, c.bytes > (1u << 20));
            // The owner is sent for the rest, which is thrown away; then it serves another program.
            reader->finish_ending(5s, cancel);
            EXPECT_FALSE(reader->ending());
            EXPECT_TRUE(clip::paste(clip::on_display(desktop.display())) == text);
        }
    }
    // A text that fits, read after one given up.
    ASSERT_TRUE(clip::copy(clip::on_display(desktop.display()), "after"));
    EXPECT_TRUE(peers::wait_until([&] { return reader->read(1024, 5s, cancel).text == "after"; }, 5s,
                                  [] { std::this_thread::sleep_for(50ms); }));
}

TEST(XSelection, AFetcherEndsTheTransfersItGivesUpWhileItWaitsForTheNextRequest) {
    const peers::Xvfb desktop;
    const auto display = clip::on_display(desktop.display());
    const LargeTextFile large;
    ASSERT_TRUE(clip::copy_file(display, large.path.string()));
    ASSERT_TRUE(peers::wait_until([&] { return clip::held(display); }, 5s,
                                  [] { std::this_thread::sleep_for(50ms); }));

    SelectionFetcher fetcher(desktop.display(), 2u << 20, 5s);
    std::promise<SelectionText> answer;
    fetcher.fetch([&](SelectionText read) { answer.set_value(std::move(read)); });
    auto answered = answer.get_future();
    ASSERT_EQ(answered.wait_for(30s), std::future_status::ready);
    const SelectionText read = answered.get();
    EXPECT_EQ(read.outcome, SelectionText::Outcome::TooLarge);
    EXPECT_TRUE(read.at_least);
    // The fetcher, with nothing else to read, has xclip finish its transfer: xclip, which serves
    // one requestor at a time (and drops a request that comes meanwhile), then gives another
    // program the whole text.
    std::optional<std::string> pasted;
    EXPECT_TRUE(peers::wait_until(
        [&] {
            pasted = clip::paste(display, 10);
            return pasted && *pasted == large.text;
        },
        60s, [] {}))
        << (pasted ? pasted->size() : 0);
}

// Answered once the owner has sent the rest, a text too large leaves nothing to end: the owner
// serves the next program at once. Answered at once, the rest is still to come.
TEST(XSelection, ATextTooLargeIsAnsweredAtOnceOrOnceItsOwnerIsFree) {
    const peers::Xvfb desktop;
    const auto display = clip::on_display(desktop.display());
    const LargeTextFile large;
    for (const TooLargeAnswer answer : {TooLargeAnswer::AtOnce, TooLargeAnswer::OnceTheOwnerIsFree}) {
        const bool at_once = answer == TooLargeAnswer::AtOnce;
        SCOPED_TRACE(at_once ? "at once" : "once its owner is free");
        ASSERT_TRUE(clip::copy_file(display, large.path.string()));
        ASSERT_TRUE(peers::wait_until([&] { return clip::held(display); }, 10s,
                                      [] { std::this_thread::sleep_for(50ms); }));
        auto reader = SelectionReader::open(desktop.display());
        ASSERT_TRUE(reader);
        const std::atomic<bool> cancel{false};
        EXPECT_EQ(reader->read(2u << 20, 5s, cancel, answer).outcome, SelectionText::Outcome::TooLarge);
        EXPECT_EQ(reader->ending(), at_once);
        if (!at_once) {
            const std::optional<std::string> pasted = clip::paste(display, 30);
            EXPECT_TRUE(pasted && *pasted == large.text) << (pasted ? pasted->size() : 0);
        }
    }
}

// xclip in the foreground, holding the text of `file`.
peers::Process xclip_holding(const peers::Xvfb &desktop, const std::filesystem::path &file) {
    return peers::Process({"xclip", "-quiet", "-selection", "clipboard", "-i", file.string()},
                          {{"DISPLAY", desktop.display()}});
}

// An owner that has gone, and whose window id the X server gives to the next client, does not end
// the read of that next owner.
TEST(XSelection, TheNextOwnerIsReadAtOnceAfterTheFormerHasGone) {
    const peers::Xvfb desktop;
    const auto display = clip::on_display(desktop.display());
    const peers::TempDir files;
    std::ofstream(files.path() / "one") << "one";
    std::ofstream(files.path() / "two") << "two";
    auto reader = SelectionReader::open(desktop.display());
    ASSERT_TRUE(reader);
    const std::atomic<bool> cancel{false};
    {
        peers::Process former = xclip_holding(desktop, files.path() / "one");
        ASSERT_TRUE(peers::wait_until([&] { return clip::paste(display) == "one"; }, 10s,
                                      [] { std::this_thread::sleep_for(50ms); }));
        EXPECT_EQ(reader->read(1024, 5s, cancel).text, "one");
        // Another program takes the clipboard, and xclip ends before the next one starts.
        const clip::LateOwner between(desktop.display(), "between", 0ms);
        ASSERT_TRUE(peers::wait_until([&] { return !former.running(); }, 10s,
                                      [] { std::this_thread::sleep_for(20ms); }));
    }
    peers::Process next = xclip_holding(desktop, files.path() / "two");
    ASSERT_TRUE(peers::wait_until([&] { return clip::paste(display) == "two"; }, 10s,
                                  [] { std::this_thread::sleep_for(50ms); }));
    const SelectionText read = reader->read(1024, 5s, cancel);
    EXPECT_EQ(read.outcome, SelectionText::Outcome::Text);
    EXPECT_EQ(read.text, "two");
}

// The owner is through with a transfer once it has written its empty last piece, and may serve the
// next program before the reader has seen that piece: xclip, which takes any deletion on a window it
// has sent pieces to for its current requestor's, would then send that program the start of the
// text for the whole of it and wait for ever. Here xclip is held (stopped) while the reader has
// sent for the end of a transfer it gave up and another program's request waits behind it; that
// program is held until the reader has seen the end.
TEST(XSelection, AProgramServedAsAGivenUpTransferEndsGetsTheWholeText) {
    const peers::Xvfb desktop;
    const auto display = clip::on_display(desktop.display());
    const peers::TempDir files;
    // Two of xclip's pieces (it sends about 1 MiB at a time), then its empty last one.
    const std::string text = numbered_text(3u << 19);
    std::ofstream(files.path() / "text", std::ios::binary) << text;
    const std::atomic<bool> cancel{false};
    // Until the reader, given the text up at the first piece, has not seen the end when the
    // second is there: it may have read that one too as it gave up.
    for (int attempt = 0; attempt < 5; ++attempt) {
        peers::Process owner = xclip_holding(desktop, files.path() / "text");
        ASSERT_TRUE(peers::wait_until([&] { return clip::held(display); }, 10s,
                                      [] { std::this_thread::sleep_for(50ms); }));
        auto reader = SelectionReader::open(desktop.display());
        ASSERT_TRUE(reader);
        const size_t before = written_by(owner.pid());
        ASSERT_EQ(reader->read(64u << 10, 5s, cancel).outcome, SelectionText::Outcome::TooLarge);
        // xclip, once it has written what it was sent for, waits.
        size_t written = 0;
        ASSERT_TRUE(peers::wait_until(
            [&] {
                const size_t now = written_by(owner.pid());
                const bool still = now == written && now >= before + text.size();
                written = now;
                return still;
            },
            10s, [] { std::this_thread::sleep_for(100ms); }));
        ::kill(owner.pid(), SIGSTOP);
        // The reader sends for the end; nothing comes while xclip is held.
        std::atomic<bool> held_up{false};
        auto ending = std::async(std::launch::async, [&] { reader->finish_ending(5s, held_up); });
        std::this_thread::sleep_for(500ms);
        held_up.store(true);
        ending.wait();
        if (!reader->ending()) {
            ::kill(owner.pid(), SIGCONT);
            continue;
        }

        peers::Process next({"xclip", "-selection", "clipboard", "-o", "-t", "UTF8_STRING"},
                            {{"DISPLAY", desktop.display()}}, files.path() / "pasted");
        std::this_thread::sleep_for(1s);
        ::kill(next.pid(), SIGSTOP);
        // xclip writes the empty piece, then answers the next program's request.
        ::kill(owner.pid(), SIGCONT);
        std::this_thread::sleep_for(300ms);
        reader->finish_ending(5s, cancel);
        EXPECT_FALSE(reader->ending());
        ::kill(next.pid(), SIGCONT);
        ASSERT_TRUE(peers::wait_until([&] { return !next.running(); }, 20s,
                                      [] { std::this_thread::sleep_for(50ms); }));
        std::ifstream pasted_file(files.path() / "pasted", std::ios::binary);
        const std::string pasted((std::istreambuf_iterator<char>(pasted_file)),
                                 std::istreambuf_iterator<char>());
        EXPECT_TRUE(pasted == text) << pasted.size();
        const std::optional<std::string> again = clip::paste(display);
        EXPECT_TRUE(again && *again == text) << "xclip serves on: " << (again ? again->size() : 0);
        return;
    }
    FAIL() << "the reader saw the end of each transfer before xclip was held";
}

// A program stopped for a while (busy, or stalled right after the copy) hands its text over once it
// goes on, however long it paused; one that ends meanwhile ends the read. A read given up while
// its owner is stopped is ended once the owner goes on, so that it serves others afterwards.
TEST(XSelection, AnOwnerStoppedLongerThanTheStepIsReadOnceItGoesOn) {
    const peers::Xvfb desktop;
    const auto display = clip::on_display(desktop.display());
    const LargeTextFile large;
    constexpr auto STEP = 1s;
    constexpr auto STOPPED = 3 * STEP;
    struct Case {
        const char *what;
        bool part_way;  // stopped in the middle of its pieces, else before it answers
        bool given_up;  // the read is cancelled while the owner is stopped
        bool dies;      // killed while stopped, else let go on
        SelectionText::Outcome outcome;
    } cases[] = {
        {"stopped before it answers", false, false, false, SelectionText::Outcome::Text},
        {"stopped part way", true, false, false, SelectionText::Outcome::Text},
        {"stopped part way, then killed", true, false, true, SelectionText::Outcome::Failed},
        {"stopped part way, given up", true, true, false, SelectionText::Outcome::Failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // In the foreground, so that it can be stopped as a stalled program is.
        peers::Process owner = xclip_holding(desktop, large.path);
        ASSERT_TRUE(peers::wait_until([&] { return clip::held(display); }, 10s,
                                      [] { std::this_thread::sleep_for(50ms); }));
        auto reader = SelectionReader::open(desktop.display());
        ASSERT_TRUE(reader);
        std::atomic<bool> cancel{false};
        if (!c.part_way) ::kill(owner.pid(), SIGSTOP);
        const size_t before = written_by(owner.pid());
        auto reading = std::async(std::launch::async, [&] { return reader->read(64u << 20, STEP, cancel); });
        if (c.part_way) {
            // Stopped as soon as it is seen part way, long before it could send the rest.
            EXPECT_TRUE(peers::wait_until(
                [&] {
                    if (written_by(owner.pid()) <= before + (2u << 20)) return false;
                    ::kill(owner.pid(), SIGSTOP);
                    return true;
                },
                30s, [] { std::this_thread::sleep_for(1ms); }));
        }
        EXPECT_EQ(reading.wait_for(STOPPED), std::future_status::timeout) << "the read was given up";
        if (c.given_up) cancel.store(true);
        ::kill(owner.pid(), c.dies ? SIGKILL : SIGCONT);
        ASSERT_EQ(reading.wait_for(60s), std::future_status::ready);
        const SelectionText read = reading.get();
        EXPECT_EQ(read.outcome, c.outcome);
        if (c.outcome == SelectionText::Outcome::Text) {
            EXPECT_TRUE(read.text == large.text) << read.text.size();
        }
        // Cancelled, the read ends at the next piece, though the owner streams the rest at once.
        if (c.given_up) {
            EXPECT_TRUE(reader->ending()) << "the read went on to the end of the text";
        }

        // What is left of a transfer given up is ended once the owner has sent the rest, or let go
        // once the owner is gone.
        std::atomic<bool> stop_ending{false};
        auto ending = std::async(std::launch::async, [&] { reader->finish_ending(STEP, stop_ending); });
        EXPECT_EQ(ending.wait_for(60s), std::future_status::ready);
        stop_ending.store(true);
        ending.wait();
        EXPECT_FALSE(reader->ending());
        if (c.dies) {
            EXPECT_FALSE(clip::held(display));
        } else {
            const std::optional<std::string> pasted = clip::paste(display, 30);
            EXPECT_TRUE(pasted && *pasted == large.text) << (pasted ? pasted->size() : 0);
        }
    }
}

}  // namespace
}  // namespace app::sessions
