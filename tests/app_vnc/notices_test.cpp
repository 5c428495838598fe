#include <QClipboard>
#include <algorithm>

#include "common/log.h"
#include "peers/log_capture.h"
#include "peers/xvnc.h"
#include "vnc_fixture.h"

// Last: its macros (None, Status, True, ...) would change the headers above.
#include <X11/Xlib.h>

namespace app_vnc_test {
namespace {

// A cursor pseudo-rectangle of w x h pixels of this red with its hot spot at (x, y), every pixel
// under the mask.
Wire cursor_update(unsigned x, unsigned y, unsigned w, unsigned h, uint8_t red) {
    Wire wire = Wire{}.u8(0).u8(0).u16(1).rect(x, y, w, h, vnc::encoding::CURSOR);
    for (unsigned i = 0; i < w * h; ++i) wire.u8(0).u8(0).u8(red).u8(0);
    return wire.repeat(0xFF, (w + 7) / 8 * h);
}

// How often a signal of the window fired since it was made.
struct Count {
    int value = 0;
    template <class Signal>
    Count(MainWindow *window, Signal signal) {
        QObject::connect(window, signal, window, [this] { ++value; });
    }
};

using VncNotices = VncController;

TEST_F(VncNotices, ABurstOfUpdatesIsPresentedOnceWithTheLatestPicture) {
    // The burst ends in an update without rectangles: the worker asks for the next one as that
    // one comes in, once it has applied the twenty before.
    Wire script = greeting(4, 4);
    for (uint8_t red = 1; red <= 20; ++red) script.raw(raw_update(4, 4, red).bytes);
    script.u8(0).u8(0).u16(0);
    ScriptedServer server(script.bytes);
    connect(server.port());
    Count frames(window_.get(), &MainWindow::active_vnc_frame_changed);
    const auto update_requests = [&] {
        const auto messages = client_messages(server.received());
        return std::count_if(messages.begin(), messages.end(), [](const auto &m) { return m[0] == 3; });
    };
    // The window is not run meanwhile: whatever the worker tells it waits.
    ASSERT_TRUE(peers::wait_until([&] { return update_requests() >= 21; }, 20s,
                                  [] { std::this_thread::sleep_for(5ms); }));
    ASSERT_TRUE(
        pump_until([&] { return window_->get_active_vnc_frame().pixelColor(0, 0) == QColor(20, 0, 0); }));
    pump_for(100ms);
    // Once, or not at all where the tab, shown as it connected, already had the whole burst.
    EXPECT_LE(frames.value, 1);
}

TEST_F(VncNotices, ResizesRenamesAndCursorShapesReachTheWindow) {
    const Wire script =
        greeting(4, 4)
            .raw(cursor_update(1, 9, 2, 2, 0xC0).bytes)
            .raw(Wire{}.u8(0).u8(0).u16(1).rect(0, 0, 8, 6, vnc::encoding::DESKTOP_SIZE).bytes)
            .raw(Wire{}
                     .u8(0)
                     .u8(0)
                     .u16(1)
                     .rect(0, 0, 0, 0, vnc::encoding::DESKTOP_NAME)
                     .u32(11)
                     .text("new\xE2\x80\xAE name")
                     .bytes);
    ScriptedServer server(script.bytes);
    window_->set_selected_server_name(QStringLiteral("Saved name"));
    connect(server.port());
    ASSERT_TRUE(pump_until([&] { return row(2000000)->name != QStringLiteral("Saved name"); }));
    EXPECT_EQ(row(2000000)->name, QStringLiteral("new name")) << "bidirectional overrides are dropped";
    EXPECT_EQ(window_->get_active_vnc_frame().size(), QSize(8, 6));
    ASSERT_TRUE(window_->get_vnc_pointer_visible());
    EXPECT_EQ(window_->get_vnc_pointer_image().size(), QSize(2, 2));
    EXPECT_EQ(window_->get_vnc_pointer_image().pixelColor(0, 0), QColor(0xC0, 0, 0));
    EXPECT_EQ(window_->get_vnc_pointer_hotspot_x(), 1);
    EXPECT_EQ(window_->get_vnc_pointer_hotspot_y(), 1) << "a hot spot below the image is clamped onto it";
}

// Escape sequences a server puts in its texts, and a server that rings without end.
TEST_F(VncNotices, ServerTextLosesItsEscapeSequencesAndBellsStayOutOfTheLog) {
    const peers::LogCapture log;
    Wire script = greeting(4, 4).raw(Wire{}
                                         .u8(0)
                                         .u8(0)
                                         .u16(1)
                                         .rect(0, 0, 0, 0, vnc::encoding::DESKTOP_NAME)
                                         .u32(19)
                                         .text("Bank\x1b[31mDesk\x1b]0;x\x07")
                                         .bytes);
    script.repeat(2, 20000);
    ScriptedServer server(script.bytes, true);
    connect(server.port());
    ASSERT_TRUE(pump_until([&] { return status_is(2000000, "ended"); }));
    EXPECT_EQ(row(2000000)->name, QStringLiteral("BankDesk"));
    for (const std::string &line : log.lines()) {
        if (line.find("bell") == std::string::npos) continue;
        EXPECT_EQ(line.rfind("debug ", 0), 0u) << line;
    }

    const Wire refusal = Wire{}.text("RFB 003.008\n").u8(0).u32(24).text("Denied\x1b[2J\x1b[HInfo: later");
    ScriptedServer refusing(refusal.bytes);
    connect(refusing.port());
    ASSERT_TRUE(pump_until([&] { return status_is(2000001, "ended"); }));
    EXPECT_EQ(window_->get_vnc_banner(), QStringLiteral("VNC authentication failed: DeniedInfo: later"));
}

// Xvnc passes on every bell its clients ring. A desktop that rings in a loop is logged at debug
// level only (where this test sees the bells arrive), so the log at its usual level stays as it was.
TEST_F(VncNotices, AnXvncDesktopRingingInALoopLeavesTheLogAlone) {
    peers::Xvnc server;
    ASSERT_TRUE(server.failure().empty()) << server.failure();
    const peers::LogCapture log;
    const auto logger = common::log::get("app::sessions::vnc");
    const auto kept = logger->level();
    logger->set_level(spdlog::level::debug);
    connect(server.port());
    ASSERT_TRUE(pump_until([&] { return status_is(2000000, "connected"); }));
    Display *desktop = XOpenDisplay(server.display().c_str());
    ASSERT_NE(desktop, nullptr);
    for (int ring = 0; ring < 2000; ++ring) XBell(desktop, 0);
    XSync(desktop, False);
    XCloseDisplay(desktop);
    const auto rung = [&] {
        const std::vector<std::string> lines = log.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string &line) { return line.find("bell") != std::string::npos; });
    };
    EXPECT_TRUE(pump_until([&] { return rung() >= 500; })) << rung() << " bells reached the tab";
    logger->set_level(kept);
    const std::vector<std::string> lines = log.lines();
    const auto louder = std::find_if(lines.begin(), lines.end(), [](const std::string &line) {
        return line.find("bell") != std::string::npos && line.rfind("debug ", 0) != 0;
    });
    EXPECT_TRUE(louder == lines.end()) << *louder;
    EXPECT_TRUE(status_is(2000000, "connected"));
}

TEST_F(VncNotices, AnEmptyCursorHidesThePointer) {
    ScriptedServer server(
        greeting(4, 4).raw(cursor_update(0, 0, 2, 2, 9).bytes).raw(cursor_update(0, 0, 0, 0, 0).bytes).bytes);
    connect(server.port());
    ASSERT_TRUE(pump_until([&] { return !window_->get_active_vnc_frame().isNull(); }));
    pump_for(200ms);
    EXPECT_FALSE(window_->get_vnc_pointer_visible()) << "the later, empty shape hides the earlier one";
}

TEST_F(VncNotices, AnErrorOfATabBehindShowsWhenItComesToTheFront) {
    ScriptedServer lost(greeting(4, 4).bytes, true);
    ScriptedServer shown(greeting(4, 4).bytes);
    connect(lost.port());
    connect(shown.port());
    ASSERT_TRUE(pump_until([&] { return status_is(2000000, "ended") && status_is(2000001, "connected"); }));
    EXPECT_EQ(window_->get_vnc_banner(), QString());
    EXPECT_EQ(window_->get_connection_error(), QString()) << "session errors never open the dialog";
    window_->invoke_switch_vnc_tab(2000000);
    EXPECT_EQ(window_->get_vnc_banner(), QStringLiteral("I/O error: the server closed the connection"));
    EXPECT_FALSE(window_->get_vnc_is_connecting());
    window_->invoke_switch_vnc_tab(2000001);
    EXPECT_EQ(window_->get_vnc_banner(), QString());
}

// The server's copied text is put on this computer's clipboard unless the policy bans it; this
// computer's clipboard, the text the tab found and one copied while it is open, never goes to the
// server.
TEST_F(VncNotices, TheServersClipboardTextComesHereAndNothingGoesBack) {
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    const Wire cut = Wire{}.u8(3).repeat(0, 3).u32(9).text("from\r\nsrv");
    ScriptedServer server(greeting(4, 4).raw(cut.bytes).bytes);
    connect(server.port());
    ASSERT_TRUE(pump_until([&] { return clipboard->text() == QStringLiteral("from\nsrv"); }));
    clipboard->setText(QStringLiteral("copied here \u00e9\u20ac"));
    // A key typed after the copy: whatever the copy made the tab send would reach the server first.
    window_->invoke_vnc_key_event(QStringLiteral("a"), true, 0, 0);
    window_->invoke_vnc_key_event(QStringLiteral("a"), false, 0, 0);
    ASSERT_TRUE(pump_until([&] { return contains(server.received(), vnc::encode_key_event('a', false)); }));
    window_->invoke_close_vnc_tab(2000000);
    for (const auto &m : client_messages(server.received_all())) EXPECT_NE(m[0], 6) << "a ClientCutText";

    set_policy("forbid_clipboard = true");
    clipboard->setText(QStringLiteral("kept"));
    ScriptedServer banned(greeting(4, 4).raw(cut.bytes).bytes);
    connect(banned.port());
    ASSERT_TRUE(pump_until([&] { return status_is(2000001, "connected"); }));
    pump_for(200ms);
    EXPECT_EQ(clipboard->text(), QStringLiteral("kept"));
    window_->invoke_close_vnc_tab(2000001);
    for (const auto &m : client_messages(banned.received_all())) EXPECT_NE(m[0], 6);
}

}  // namespace
}  // namespace app_vnc_test
