// What an RDP tab tells the user about its session, as the window shows it: the devices the
// session goes without, in a line over the session, and a server lost mid-session, in the error
// dialog.
#include "rdp_end_to_end.h"

#include "app/sessions/rdp/audio_notice.h"
#include "peers/env_guard.h"

#include <signal.h>

namespace {

class RdpTabNotesEndToEnd : public RdpEndToEnd {
protected:
    void SetUp() override {
        RdpEndToEnd::SetUp();
        wire_sessions(nullptr);
        ui.quick()->resize(1024, 700);
        ui.settle();
    }
};

TEST_F(RdpTabNotesEndToEnd, MissingAudioIsToldOverTheSessionAndALostServerInTheDialog) {
    EnvGuard env;
    env.set("PULSE_SERVER", "unix:" + (connecting_home().path() / "no-audio-service").string());
    const peers::RdpShadow server;
    const int tab = open_tab(server, true, true);
    ASSERT_GT(tab, 0);
    ASSERT_TRUE(connect_through_prompt(tab));

    QQuickItem *view = loaded("view_RdpSessionView");
    ASSERT_NE(view, nullptr);
    // The shadow server opens the sound channel too.
    const QString note = app::sessions::rdp::audio_notice_text(rdp::MISSING_PLAYBACK | rdp::MISSING_CAPTURE);
    EXPECT_TRUE(pump_until([&] {
        QQuickItem *line = ui.find("banner_text", view);
        return line && line->isVisible() && line->property("text").toString() == note;
    })) << "the view shows no note; the window holds \""
        << ui.window.get_rdp_notice().toStdString() << "\"";
    EXPECT_FALSE(ui.window.get_session_mic_active());
    ui.screenshot("rdp-tab-no-audio.png");

    ASSERT_EQ(kill(server.server_pid(), SIGKILL), 0);
    ASSERT_TRUE(pump_until([&] { return loaded("overlay_ConnectionErrorDialog") != nullptr; }));
    EXPECT_EQ(ui.window.get_connection_error_title(), "Connection lost");
    EXPECT_EQ(ui.window.get_connection_error(), "The connection to the remote computer was lost.");
    EXPECT_EQ(ui.window.get_rdp_notice(), "");
    ui.settle(200);
    ui.screenshot("rdp-connection-lost.png");
}

}  // namespace
