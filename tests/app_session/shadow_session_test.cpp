/*
 * Runs whole RDP tabs against a served display and checks what the window, the tab rows and the
 * session state show for it. A test connects, then runs the event loop through pump_until until
 * the session's thread has delivered a picture or an end, because results arrive later than the
 * call that causes them. Against this, opening, closing and switching tabs is checked straight
 * after the call, without pumping. Endings are provoked by closing the tab, killing the server, a
 * wrong password and a refused shared folder.
 */
#include "shadow_tab_fixture.h"

#include "common/active_tab.h"
#include "db/database.h"
#include "peers/picture_reader.h"
#include "rdp/drive/policy.h"

#include <signal.h>

#include <filesystem>
#include <fstream>

namespace app::sessions::rdp {
namespace {

TEST_F(RdpTabAgainstShadow, ConnectShowsTheServedPictureTakesClicksAndClosesCleanly) {
    peers::RdpShadow shadow({.colour = "#3366cc"});
    connect(shadow);
    const int tab = window_.get_active_connection_tab();
    // Tab ids start above 0; -1 is the window's value for no active tab.
    ASSERT_GT(tab, 0);
    ASSERT_EQ(rows().size(), 1u);
    // Nothing has pumped events since connect(), so the row must still be in its first state.
    EXPECT_EQ(rows()[0].status, QStringLiteral("connecting"));
    EXPECT_EQ(rows()[0].name, QStringLiteral("shadow"));
    EXPECT_TRUE(window_.get_is_connecting());

    ASSERT_TRUE(pump_until([&] { return !window_.get_active_rdp_frame().isNull(); }))
        << window_.get_connection_error().toStdString();
    EXPECT_FALSE(window_.get_is_connecting());
    EXPECT_EQ(rows()[0].status, QStringLiteral("connected"));
    shadow.set_background("#3366cc");
    // The first picture need not show the background yet, so the colour is polled. The pixel sits
    // near the bottom right corner, which also shows that the picture is filled to its full size.
    ASSERT_TRUE(pump_until([&] {
        const QImage frame = window_.get_active_rdp_frame();
        return frame.size() == QSize(1024, 768) && near(frame.pixelColor(1000, 740), QColor("#3366cc"));
    })) << "the shown frame never matched the served background: "
        << window_.get_active_rdp_frame().pixelColor(1000, 740).name(QColor::HexArgb).toStdString() << " "
        << window_.get_active_rdp_frame().width();

    // A 512x384 view shows the desktop at half size: (100, 50) is desktop (200, 100).
    window_.invoke_rdp_mouse_event(100, 50, 512, 384, 1, true, false);
    window_.invoke_rdp_mouse_event(100, 50, 512, 384, 1, false, false);
    // The click travels through the session and the server before the served pointer moves, hence
    // the polling.
    ASSERT_TRUE(pump_until([&] { return shadow.mouse_location() == std::make_pair(200, 100); }, 10s))
        << "pointer at " << shadow.mouse_location().value_or(std::make_pair(-1, -1)).first;

    // Taken before the close, while the tab can still be found, and held weakly so that the test
    // itself does not keep the record alive.
    const std::weak_ptr<::rdp::SessionRecord> session = state_.find(TabId(tab))->session;
    window_.invoke_close_tab(tab);
    // The tab leaves the window at once; the session's thread ends later and is waited for below.
    EXPECT_EQ(window_.get_active_connection_tab(), -1);
    EXPECT_TRUE(rows().empty());
    // The list of finished threads is shared with the session threads, so each poll takes its
    // mutex and releases it before events run again.
    ASSERT_TRUE(pump_until([&] {
        std::lock_guard lock(state_.finished_threads->mutex);
        return !state_.finished_threads->value.empty();
    }));
    EXPECT_TRUE(pump_until([&] { return !state_.find(TabId(tab)) && session.expired(); }, 5s))
        << "the ended session's record outlived it";
    EXPECT_TRUE(window_.get_connection_error().isEmpty()) << "closing the tab must post nothing";
}

// The window copies the picture while the session goes on drawing the next ones into its buffer.
TEST_F(RdpTabAgainstShadow, AScreenRepaintedOverAndOverEndsShowingItsLastPicture) {
    const peers::RdpShadow shadow;
    connect(shadow);
    ASSERT_TRUE(pump_until([&] { return !window_.get_active_rdp_frame().isNull(); }));
    const char *colours[] = {"#c04020", "#2080c0", "#30a050"};
    for (int i = 0; i < 15; ++i) {
        ASSERT_TRUE(shadow.set_background(colours[i % 3]));
        // The condition never holds, so this runs the event loop for the full 150 ms and lets
        // pictures arrive between repaints.
        pump_until([] { return false; }, 150ms);
    }
    // The loop's last index is 14, and 14 % 3 = 2 picks "#30a050".
    const QColor last(colours[14 % 3]);
    // Three points far apart must agree, so a region left over from an earlier colour is noticed.
    EXPECT_TRUE(pump_until([&] {
        const QImage frame = window_.get_active_rdp_frame();
        return near(frame.pixelColor(600, 400), last) && near(frame.pixelColor(1000, 740), last) &&
               near(frame.pixelColor(300, 700), last);
    })) << window_.get_active_rdp_frame().pixelColor(600, 400).name().toStdString();
}

// The window paints the session's drawing buffer itself while FreeRDP goes on drawing into it: a
// reader on a thread of its own reads the shown picture as the window's renderers do, under the
// paint lock the window is handed with it, while the served display changes.
TEST_F(RdpTabAgainstShadow, TheWindowReadsThePictureUnderThePaintLockWhileTheSessionDrawsIntoIt) {
    const peers::RdpShadow shadow;
    connect(shadow);
    ASSERT_TRUE(pump_until([&] { return !window_.get_active_rdp_frame().isNull(); }));
    // Holding this image also keeps its buffer allocated, so the address compared at the end
    // cannot have been reused for another one.
    const QImage picture = window_.get_active_rdp_frame();
    const PictureLock lock = window_.get_active_rdp_frame_lock();
    EXPECT_FALSE(lock == PictureLock()) << "the window is handed the session's paint lock with its picture";
    peers::PictureReader reader(picture, lock);
    for (const char *colour : {"#c04020", "#2080c0", "#30a050"}) {
        EXPECT_TRUE(shadow.set_background(colour));
        // The window's picture is fetched anew on each poll, while the reader keeps working on the
        // one taken at the start.
        EXPECT_TRUE(pump_until([&] {
            return near(window_.get_active_rdp_frame().pixelColor(600, 400), QColor(colour));
        })) << colour;
    }
    EXPECT_GT(reader.finish(), 0);
    // After three repaints the pixels are still at the first picture's address: the changes were
    // drawn in place, not delivered as new images.
    EXPECT_EQ(window_.get_active_rdp_frame().constBits(), picture.constBits())
        << "the window shows the buffer the session draws into";
}

TEST_F(RdpTabAgainstShadow, KillingTheServerEndsTheTabWithTheLostConnectionDialog) {
    const peers::RdpShadow shadow;
    connect(shadow);
    ASSERT_TRUE(pump_until([&] { return !window_.get_active_rdp_frame().isNull(); }));
    // SIGKILL cannot be caught, so the server gets no chance to end the session in order, and the
    // tab must report a lost connection with the default text.
    ASSERT_EQ(kill(shadow.server_pid(), SIGKILL), 0);
    ASSERT_TRUE(pump_until([&] { return rows().empty(); }, 30s));
    EXPECT_EQ(window_.get_active_connection_tab(), -1);
    EXPECT_FALSE(window_.get_is_connecting());
    EXPECT_EQ(window_.get_connection_error_title(), QStringLiteral("Connection lost"));
    EXPECT_EQ(window_.get_connection_error().toStdString(),
              "The connection to the remote computer was lost.");
    // The active tab is also kept outside the window, and both places must be reset.
    EXPECT_EQ(common::active_tab_id(), -1);
}

TEST_F(RdpTabAgainstShadow, RefusedFormAndWrongPassword) {
    // An address of blanks only is refused before a tab exists: no row appears and the id counter
    // stays at 1, which is why the next connection gets tab 1.
    window_.invoke_connect_rdp(7, QStringLiteral("  "), QStringLiteral("3389"), QString(), QString(),
                               QStringLiteral("Adaptive"), false, false, false, QStringLiteral("Auto"),
                               QStringLiteral("Medium"));
    EXPECT_EQ(window_.get_connection_error(), QStringLiteral("Enter a server address before connecting."));
    EXPECT_EQ(state_.next_tab_id->value, 1u);
    EXPECT_TRUE(rows().empty());

    // Clears the first refusal, so that the message found later can only come from the wrong
    // password.
    window_.set_connection_error(QString());
    peers::RdpShadow shadow;
    connect(shadow, QStringLiteral("wrong"));
    // A wrong password is only found out by the server, so the tab opens first and goes away once
    // the failure arrives.
    EXPECT_EQ(window_.get_active_connection_tab(), 1);
    ASSERT_TRUE(pump_until([&] { return rows().empty(); }));
    EXPECT_EQ(window_.get_connection_error_title(), QStringLiteral("Connection failed"));
    EXPECT_FALSE(window_.get_connection_error().isEmpty());
    EXPECT_EQ(window_.get_active_connection_tab(), -1);
}

// The stored shared folder is read and checked on the session's thread: one that is gone ends the
// tab with the settings refusal and the reason, and a store held meanwhile holds up only the session.
TEST_F(RdpTabAgainstShadow, AStoredSharedFolderThatIsGoneEndsTheTabWithTheSettingsRefusal) {
    auto opened = db::Database::open();
    ASSERT_TRUE(opened) << opened.error().joined();
    auto store = std::make_shared<db::SharedStore>(std::move(opened).value());
    const int32_t id = store->db.add_server("shared", -1).value();
    // The folder "gone" is never created, so the stored share points at a missing path.
    ASSERT_TRUE(store->db.save_server_share(id, (home_.path() / "gone").string(), "Shared", true, true));
    RdpSessionState state;
    MainWindow window;
    // This test has a window and state of its own, wired to the store, so its tab ids start at 1
    // again.
    wire(window, store, state);
    peers::RdpShadow shadow;
    {
        // Were the share read on this thread, the connect call would wait for a mutex the thread
        // itself holds. The lock ends with this block, before the pumping, because the session
        // needs the store to reach its refusal.
        std::unique_lock busy(store->mutex);
        window.invoke_connect_rdp(id, QStringLiteral("127.0.0.1"), QString::number(shadow.port()),
                                  QStringLiteral("user"), QStringLiteral("password"),
                                  QStringLiteral("1024x768"), false, false, false, QStringLiteral("NLA"),
                                  QStringLiteral("Good"));
        EXPECT_EQ(window.get_active_connection_tab(), 1) << "the tab opens while the store is held";
    }
    EXPECT_TRUE(pump_until([&] { return state.rows().empty(); }));
    EXPECT_EQ(window.get_connection_error_title(), QStringLiteral("Connection failed"));
    EXPECT_EQ(window.get_connection_error(),
              QString::fromStdString("Invalid connection settings: Invalid shared folder configuration.\n"
                                     "Path does not exist: " +
                                     (home_.path() / "gone").string()));

    // Refused by the administrator's policy: the policy's reason.
    fs::create_directories(home_.path() / "config" / "quintaris");
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before the next connect.
    std::ofstream(home_.path() / "config" / "quintaris" / "policy.toml")
        << "[drive_redirection]\nenabled = false\n";
    ::rdp::drive::set_system_policy_file(home_.path() / "no-system-policy.toml");
    fs::create_directories(home_.path() / "kept");
    // This folder exists, which leaves the policy as the only reason to refuse it.
    ASSERT_TRUE(store->db.save_server_share(id, (home_.path() / "kept").string(), "Shared", true, true));
    window.invoke_connect_rdp(id, QStringLiteral("127.0.0.1"), QString::number(shadow.port()),
                              QStringLiteral("user"), QStringLiteral("password"), QStringLiteral("1024x768"),
                              false, false, false, QStringLiteral("NLA"), QStringLiteral("Good"));
    // The error text of the first refusal is still set, so the wait goes by the tab's
    // disappearance; the comparison below then shows that the text was replaced.
    EXPECT_TRUE(pump_until([&] { return window.get_active_connection_tab() == -1 && state.rows().empty(); }));
    const fs::path policy = home_.path() / "config" / "quintaris" / "policy.toml";
    EXPECT_EQ(window.get_connection_error(),
              QString::fromStdString("Invalid connection settings: Invalid shared folder configuration.\n"
                                     "Folder redirection is disabled by enterprise policy (" +
                                     policy.string() + ")"));
    // The fixture joins only its own state, so this one is stopped here, while the server and the
    // window still exist.
    state.stop_and_join();
}

TEST_F(RdpTabAgainstShadow, SwitchingBackShowsWhatChangedMeanwhileAndAFailingBackgroundTabOnlyLosesItsRow) {
    // A still display: nothing is sent unless something changes or the tab asks for its picture.
    peers::RdpShadow first({.colour = "#204080", .ticking_clock = false});
    // Held by pointer so that this server can be taken down in the middle of the test.
    auto second = std::make_unique<peers::RdpShadow>();
    connect(first);
    const int first_tab = window_.get_active_connection_tab();
    ASSERT_TRUE(pump_until([&] { return !window_.get_active_rdp_frame().isNull(); }));
    connect(*second);
    const int second_tab = window_.get_active_connection_tab();
    ASSERT_NE(second_tab, first_tab);
    EXPECT_EQ(common::active_tab_id(), second_tab) << "the new tab takes input at once";
    // Rows keep the order in which the tabs were opened, so the second tab is at index 1.
    ASSERT_TRUE(
        pump_until([&] { return rows().size() == 2 && rows()[1].status == QStringLiteral("connected"); }));
    EXPECT_EQ(common::active_tab_id(), second_tab);

    // Repainted while in the background: the picture arrives once the tab is in front again.
    ASSERT_TRUE(first.set_background("#c04020"));
    // A plain sleep, without running events, gives the display time to change while the first tab
    // is still behind the second.
    std::this_thread::sleep_for(1s);
    window_.invoke_switch_tab(first_tab);
    EXPECT_EQ(common::active_tab_id(), first_tab);
    // The first tab was connected long before, so switching to it must not bring back the
    // connecting state.
    EXPECT_FALSE(window_.get_is_connecting());
    EXPECT_TRUE(pump_until(
        [&] { return near(window_.get_active_rdp_frame().pixelColor(600, 400), QColor("#c04020")); }, 10s))
        << window_.get_active_rdp_frame().pixelColor(600, 400).name().toStdString();

    // The background tab's server goes away: its row goes, nothing else changes.
    second.reset();
    // The loss is only noticed when the session finds its connection gone, so this wait is long.
    ASSERT_TRUE(pump_until([&] { return rows().size() == 1; }, 30s));
    EXPECT_EQ(rows()[0].id, first_tab);
    EXPECT_EQ(window_.get_active_connection_tab(), first_tab);
    // A lost session in the active tab raises the "Connection lost" message; in a background tab
    // it must leave the window's message empty and the active tab as it was.
    EXPECT_TRUE(window_.get_connection_error().isEmpty());
    EXPECT_EQ(common::active_tab_id(), first_tab);
}

}  // namespace
}  // namespace app::sessions::rdp
