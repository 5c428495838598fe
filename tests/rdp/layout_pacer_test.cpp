#include "rdp/layout_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using rdp::DesktopSize;
using rdp::LayoutPacer;
using namespace std::chrono_literals;

const LayoutPacer::Clock::time_point T0 = LayoutPacer::Clock::time_point{} + std::chrono::hours(1);
constexpr DesktopSize SERVER{1024, 768};

// The server applies the layout in flight: its reactivation ends at `at` and it repaints then.
void apply_layout(LayoutPacer &pacer, LayoutPacer::Clock::time_point at) {
    pacer.server_changing();
    pacer.connection_active(at);
    pacer.server_painted(at);
}

// A session that started long before T0.
struct StartedPacer : LayoutPacer {
    StartedPacer() : LayoutPacer(SERVER) { connection_active(T0 - REPAINT_LIMIT); }
};

// xrdp ends a session whose layout comes while its X server draws the session's first pictures.
TEST(LayoutPacer, TheFirstLayoutWaitsForTheServersFirstPicturesToBeDrawn) {
    LayoutPacer pacer(SERVER);
    pacer.want({1280, 800});
    pacer.server_painted(T0);
    EXPECT_FALSE(pacer.take_due(SERVER, T0 + 1s)) << "the session is still starting";
    EXPECT_FALSE(pacer.next_deadline(T0 + 1s)) << "only its start can bring one";
    const auto started = T0 + 1s;
    pacer.connection_active(started);
    pacer.server_painted(started + 100ms);
    pacer.server_painted(started + 400ms);
    EXPECT_FALSE(pacer.take_due(SERVER, started + 500ms)) << "the server is still painting";
    EXPECT_EQ(pacer.next_deadline(started + 500ms), started + 400ms + LayoutPacer::REPAINT_TIME);
    EXPECT_EQ(pacer.take_due(SERVER, started + 400ms + LayoutPacer::REPAINT_TIME), DesktopSize(1280, 800));

    // A server that paints nothing, or paints on and on, gets it once the limit has passed.
    for (const bool paints : {false, true}) {
        LayoutPacer quiet_or_busy(SERVER);
        quiet_or_busy.want({1280, 800});
        quiet_or_busy.connection_active(T0);
        for (auto at = T0; paints && at < T0 + LayoutPacer::REPAINT_LIMIT; at += 100ms)
            quiet_or_busy.server_painted(at);
        EXPECT_FALSE(quiet_or_busy.take_due(SERVER, T0 + LayoutPacer::REPAINT_LIMIT - 1ms)) << paints;
        EXPECT_EQ(quiet_or_busy.take_due(SERVER, T0 + LayoutPacer::REPAINT_LIMIT), DesktopSize(1280, 800))
            << paints;
    }
}

TEST(LayoutPacer, AStormSendsOneLayoutAtATimeAndEndsWithTheLatestWish) {
    StartedPacer pacer;
    EXPECT_FALSE(pacer.take_due(SERVER, T0)) << "the desktop is what the view wants";
    EXPECT_FALSE(pacer.next_deadline(T0));

    pacer.want({1280, 800});
    EXPECT_EQ(pacer.take_due(SERVER, T0), DesktopSize(1280, 800)) << "nothing in flight: at once";
    EXPECT_EQ(pacer.next_deadline(T0), T0 + LayoutPacer::ANSWER_LIMIT);
    pacer.want({1300, 810});
    pacer.want({1320, 820});
    EXPECT_FALSE(pacer.take_due(SERVER, T0 + 300ms)) << "one layout in flight at a time";

    pacer.server_changing();
    EXPECT_FALSE(pacer.take_due(SERVER, T0 + LayoutPacer::ANSWER_LIMIT)) << "the server is applying it";
    EXPECT_FALSE(pacer.next_deadline(T0 + 400ms)) << "only the end of the change can bring one";
    const auto applied = T0 + 1050ms;
    pacer.connection_active(applied);
    pacer.connection_active(applied + 500ms);  // the connection stays active: no new change
    pacer.server_painted(applied);
    const auto sent = applied + LayoutPacer::REPAINT_TIME;
    EXPECT_EQ(pacer.take_due({1280, 800}, sent), DesktopSize(1320, 820))
        << "the latest wish, not the ones between, once the one before is applied and painted";

    // A change that ends soon after the layout: the next one waits for the spacing's end and for
    // the repaint time after the change, whichever is later.
    pacer.want({1340, 830});
    const auto changed = sent + 50ms;
    apply_layout(pacer, changed);
    const auto due = std::max(sent + LayoutPacer::SEND_SPACING, changed + LayoutPacer::REPAINT_TIME);
    EXPECT_FALSE(pacer.take_due({1320, 820}, changed));
    EXPECT_EQ(pacer.next_deadline(changed), due);
    EXPECT_FALSE(pacer.take_due({1320, 820}, due - 1ms));
    EXPECT_EQ(pacer.take_due({1320, 820}, due), DesktopSize(1340, 830));

    apply_layout(pacer, sent + 2s);
    EXPECT_FALSE(pacer.take_due({1340, 830}, sent + 5s)) << "the server has the size wanted";
    EXPECT_FALSE(pacer.next_deadline(sent + 5s));
}

// xrdp ends the session when a layout reaches it before it has painted the desktop of the one
// before, or while it still paints.
TEST(LayoutPacer, AfterAChangeTheNextLayoutWaitsForTheServersRepaintToEnd) {
    StartedPacer pacer;
    pacer.want({1280, 800});
    ASSERT_TRUE(pacer.take_due(SERVER, T0));
    pacer.want({1440, 900});
    const auto applied = T0 + 1s;
    pacer.server_changing();
    pacer.connection_active(applied);
    EXPECT_FALSE(pacer.take_due({1280, 800}, applied + 500ms)) << "not painted yet";
    EXPECT_EQ(pacer.next_deadline(applied + 500ms), applied + LayoutPacer::REPAINT_LIMIT);
    pacer.server_painted(applied + 500ms);
    pacer.server_painted(applied + 600ms);
    EXPECT_FALSE(pacer.take_due({1280, 800}, applied + 800ms)) << "painted, not long enough ago";
    EXPECT_EQ(pacer.next_deadline(applied + 800ms), applied + 600ms + LayoutPacer::REPAINT_TIME);
    EXPECT_EQ(pacer.take_due({1280, 800}, applied + 600ms + LayoutPacer::REPAINT_TIME),
              DesktopSize(1440, 900));

    // A paint that comes with the end of the change counts from the change's end: it may still
    // be of the size before. A server that paints nothing is asked again once the limit has passed.
    pacer.want({1600, 900});
    pacer.server_changing();
    pacer.server_painted(applied + 2s - 10ms);
    pacer.connection_active(applied + 2s);
    EXPECT_EQ(pacer.next_deadline(applied + 2s), applied + 2s + LayoutPacer::REPAINT_TIME);
    EXPECT_FALSE(pacer.take_due({1440, 900}, applied + 2s + LayoutPacer::REPAINT_TIME - 1ms));
    EXPECT_EQ(pacer.take_due({1440, 900}, applied + 2s + LayoutPacer::REPAINT_TIME), DesktopSize(1600, 900));
    pacer.want({1280, 720});
    pacer.server_changing();
    pacer.connection_active(applied + 4s);
    EXPECT_FALSE(pacer.take_due({1600, 900}, applied + 4s + LayoutPacer::REPAINT_LIMIT - 1ms));
    EXPECT_EQ(pacer.take_due({1600, 900}, applied + 4s + LayoutPacer::REPAINT_LIMIT), DesktopSize(1280, 720));
}

TEST(LayoutPacer, NothingIsSentForTheDesktopTheServerHasAlready) {
    struct Case {
        DesktopSize wanted, server;
        std::optional<DesktopSize> sent;
    } cases[] = {
        {{1365, 767}, {1364, 766}, std::nullopt},  // the layout would be made even
        {{100, 9000}, {200, 8192}, std::nullopt},  // and clamped
        {{1366, 768}, {1364, 766}, DesktopSize(1366, 768)},
        {{100, 9000}, {1024, 768}, DesktopSize(200, 8192)},
    };
    for (const Case &c : cases) {
        StartedPacer pacer;
        pacer.want(c.wanted);
        EXPECT_EQ(pacer.take_due(c.server, T0), c.sent) << c.wanted.first << "x" << c.wanted.second;
    }
}

TEST(LayoutPacer, ALayoutTheServerIgnoresBlocksTheNextOnlyUntilTheLimitAndIsNotRepeated) {
    StartedPacer pacer;
    pacer.want({1280, 800});
    ASSERT_TRUE(pacer.take_due(SERVER, T0));
    pacer.want({1440, 900});
    EXPECT_FALSE(pacer.take_due(SERVER, T0 + 1s));
    EXPECT_EQ(pacer.next_deadline(T0 + 1s), T0 + LayoutPacer::ANSWER_LIMIT);
    EXPECT_EQ(pacer.take_due(SERVER, T0 + LayoutPacer::ANSWER_LIMIT), DesktopSize(1440, 900))
        << "no change began: the limit ends the wait, with no delay";

    const auto later = T0 + 2 * LayoutPacer::ANSWER_LIMIT;
    EXPECT_FALSE(pacer.take_due(SERVER, later)) << "an ignored layout is not sent again";
    EXPECT_FALSE(pacer.next_deadline(later));
}

TEST(LayoutPacer, AServerThatGivesAnotherSizeIsNotAskedAgainButAChangeOfItsOwnIs) {
    StartedPacer pacer;
    pacer.want({1280, 800});
    ASSERT_TRUE(pacer.take_due(SERVER, T0));
    apply_layout(pacer, T0 + 1s);
    const DesktopSize given{1200, 800};
    EXPECT_FALSE(pacer.take_due(given, T0 + 10s)) << "asked and answered";

    // The server changes the desktop of its own accord (nothing in flight): the wish goes again.
    apply_layout(pacer, T0 + 20s);
    EXPECT_EQ(pacer.take_due({1600, 900}, T0 + 20s + LayoutPacer::REPAINT_TIME), DesktopSize(1280, 800));
}

TEST(LayoutPacer, ANewChannelCarriesTheWishWhateverTheOldOneHadInFlight) {
    StartedPacer pacer;
    pacer.want({1280, 800});
    ASSERT_TRUE(pacer.take_due(SERVER, T0));
    pacer.channel_connected();
    EXPECT_EQ(pacer.take_due(SERVER, T0 + LayoutPacer::SEND_SPACING), DesktopSize(1280, 800));
}

}  // namespace
