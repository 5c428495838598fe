// The desktop clipboard's text read through an X connection of its own, from xclip on an X
// server of the test's own: whole, in pieces (a large text), refused past its limit, and nothing
// when nobody holds text.
#include "app/sessions/rdp/x_selection.h"
#include "peers/wait.h"
#include "peers/x_clipboard.h"
#include "peers/xvfb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace app::sessions::rdp {
namespace {

using namespace std::chrono_literals;
namespace clip = peers::x_clipboard;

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
        std::string text;
        for (size_t i = 0; text.size() < c.bytes; ++i) text += "line " + std::to_string(i) + " café ✓\n";
        text.resize(c.bytes);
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
        }
    }
    // A text that fits, read after one given up.
    ASSERT_TRUE(clip::copy(clip::on_display(desktop.display()), "after"));
    EXPECT_TRUE(peers::wait_until([&] { return reader->read(1024, 5s, cancel).text == "after"; }, 5s,
                                  [] { std::this_thread::sleep_for(50ms); }));
}

}  // namespace
}  // namespace app::sessions::rdp
