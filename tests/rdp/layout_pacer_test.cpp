#include "rdp/layout_pacer.h"

#include <gtest/gtest.h>

namespace {

using rdp::DesktopSize;
using rdp::LayoutPacer;
using namespace std::chrono_literals;

const LayoutPacer::Clock::time_point T0{};
constexpr DesktopSize SERVER{1024, 768};

// The server applies the layout in flight: its reactivation ends at `at` and it repaints.
void apply(LayoutPacer &pacer, LayoutPacer::Clock::time_point at) {
    pacer.server_changing();
    pacer.connection_active(at);
    pacer.server_painted();
}

TEST(LayoutPacer, AStormSendsOneLayoutAtATimeAndEndsWithTheLatestWish) {
    LayoutPacer pacer(SERVER);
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
    pacer.server_painted();
    EXPECT_EQ(pacer.take_due({1280, 800}, applied + 10ms), DesktopSize(1320, 820))
        << "the latest wish, not the ones between, as soon as the one before is applied";

    // A change that ends within the spacing: the next layout waits for the spacing's end.
    const auto sent = applied + 10ms;
    pacer.want({1340, 830});
    apply(pacer, sent + 50ms);
    EXPECT_FALSE(pacer.take_due({1320, 820}, sent + 50ms));
    EXPECT_EQ(pacer.next_deadline(sent + 50ms), sent + LayoutPacer::SEND_SPACING);
    EXPECT_FALSE(pacer.take_due({1320, 820}, sent + LayoutPacer::SEND_SPACING - 1ms));
    EXPECT_EQ(pacer.take_due({1320, 820}, sent + LayoutPacer::SEND_SPACING), DesktopSize(1340, 830));

    apply(pacer, sent + 2s);
    EXPECT_FALSE(pacer.take_due({1340, 830}, sent + 5s)) << "the server has the size wanted";
    EXPECT_FALSE(pacer.next_deadline(sent + 5s));
}

// xrdp ends the session when a layout reaches it before it has painted the desktop of the one
// before.
TEST(LayoutPacer, AfterAChangeTheNextLayoutWaitsForTheServersRepaint) {
    LayoutPacer pacer(SERVER);
    pacer.want({1280, 800});
    ASSERT_TRUE(pacer.take_due(SERVER, T0));
    pacer.want({1440, 900});
    const auto applied = T0 + 1s;
    pacer.server_changing();
    pacer.connection_active(applied);
    EXPECT_FALSE(pacer.take_due({1280, 800}, applied + 300ms)) << "not painted yet";
    EXPECT_EQ(pacer.next_deadline(applied + 300ms), applied + LayoutPacer::REPAINT_LIMIT);
    pacer.server_painted();
    EXPECT_EQ(pacer.take_due({1280, 800}, applied + 300ms), DesktopSize(1440, 900));

    // A paint that comes with the end of the change counts; a server that paints nothing is
    // asked again once the limit has passed.
    pacer.want({1600, 900});
    pacer.server_changing();
    pacer.server_painted();
    pacer.connection_active(applied + 2s);
    EXPECT_EQ(pacer.take_due({1440, 900}, applied + 2s), DesktopSize(1600, 900));
    pacer.want({1280, 720});
    pacer.server_changing();
    pacer.connection_active(applied + 3s);
    EXPECT_FALSE(pacer.take_due({1600, 900}, applied + 3s + LayoutPacer::REPAINT_LIMIT - 1ms));
    EXPECT_EQ(pacer.take_due({1600, 900}, applied + 3s + LayoutPacer::REPAINT_LIMIT), DesktopSize(1280, 720));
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
        LayoutPacer pacer(SERVER);
        pacer.want(c.wanted);
        EXPECT_EQ(pacer.take_due(c.server, T0), c.sent) << c.wanted.first << "x" << c.wanted.second;
    }
}

TEST(LayoutPacer, ALayoutTheServerIgnoresBlocksTheNextOnlyUntilTheLimitAndIsNotRepeated) {
    LayoutPacer pacer(SERVER);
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
    LayoutPacer pacer(SERVER);
    pacer.want({1280, 800});
    ASSERT_TRUE(pacer.take_due(SERVER, T0));
    apply(pacer, T0 + 1s);
    const DesktopSize given{1200, 800};
    EXPECT_FALSE(pacer.take_due(given, T0 + 10s)) << "asked and answered";

    // The server changes the desktop of its own accord (nothing in flight): the wish goes again.
    apply(pacer, T0 + 20s);
    EXPECT_EQ(pacer.take_due({1600, 900}, T0 + 20s), DesktopSize(1280, 800));
}

TEST(LayoutPacer, ANewChannelCarriesTheWishWhateverTheOldOneHadInFlight) {
    LayoutPacer pacer(SERVER);
    pacer.want({1280, 800});
    ASSERT_TRUE(pacer.take_due(SERVER, T0));
    pacer.channel_connected();
    EXPECT_EQ(pacer.take_due(SERVER, T0 + LayoutPacer::SEND_SPACING), DesktopSize(1280, 800));
}

}  // namespace
