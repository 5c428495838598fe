/*
 * Checks how the VNC controller turns a connect request into a tab: the port rule, the refusals
 * made before a tab exists, the tab's name and picture, the password sent, and what closing leaves
 * in front. Scripted servers play fixed bytes to the session while the tests pump the window's
 * events until a tab reaches the status they need. Tab ids count up from 2000000 in each test, and
 * an active tab of -1 means the inspector is shown.
 */
#include "app/sessions/vnc/port.h"
#include "vnc/des.h"
#include "vnc_fixture.h"

namespace app_vnc_test {
namespace {

using app::sessions::vnc::parse_vnc_port;

// Blank text means the default 5900, and one leading plus or leading zeros are accepted. 65536 is
// one past the range and would turn into 0 if cut to 16 bits; 99999999999 does not fit 32 bits
// either and has to be refused, not wrapped.
TEST(VncPortRule, TrimsAndAcceptsOnlyWholeNumbersInRange) {
    const struct {
        const char *text;
        std::optional<uint16_t> port;
    } cases[] = {
        {"", 5900},
        {"   ", 5900},
        {"5901", 5901},
        {" +5901 ", 5901},
        {"65535", 65535},
        {"1", 1},
        {"005900", 5900},
        {"0", std::nullopt},
        {"-1", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"65536", std::nullopt},
        {"59 00", std::nullopt},
        {"5900a", std::nullopt},
        {"5.9e3", std::nullopt},
        {"++5900", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(parse_vnc_port(QString::fromUtf8(c.text)), c.port) << c.text;
}

TEST_F(VncController, FormPortFollowsThePortRule) {
    // The validity flag follows each change of the port text, with no connect attempt needed.
    window_->set_server_port(QStringLiteral("5.9e3"));
    EXPECT_FALSE(window_->get_vnc_port_valid());
    window_->set_server_port(QStringLiteral(" 5901 "));
    EXPECT_TRUE(window_->get_vnc_port_valid());
}

TEST_F(VncController, RefusesBeforeAnyTabWithOneMessageEach) {
    // Each case below has one fault only, so the expected message shows which check refused it.
    set_policy("allowed_hosts = ['127.0.0.1']");
    const struct {
        const char *host, *port, *security, *error;
    } cases[] = {
        {"  ", "5900", "Standard", "VNC connection error: Host cannot be empty."},
        {"other.example", "5900", "TLS", "Policy violation: this host is not permitted by VNC policy"},
        {"127.0.0.1", "0", "Standard",
         "VNC connection error: VNC port must be a number between 1 and 65535."},
        {"127.0.0.1", "59 00", "Standard",
         "VNC connection error: VNC port must be a number between 1 and 65535."},
    };
    for (const auto &c : cases) {
        // Cleared before each attempt, so a message left by the case before cannot pass for this
        // one.
        window_->set_connection_error({});
        window_->invoke_connect_vnc(1, c.host, c.port, {}, {}, c.security, false, true, "TrueColor", true);
        EXPECT_EQ(window_->get_connection_error().toStdString(), c.error) << c.host << " " << c.port;
        EXPECT_EQ(window_->get_connection_error_title(), QStringLiteral("Connection failed"));
    }
    // All four refusals came before a tab was made, so there is no row to clean up.
    EXPECT_TRUE(window_->vnc_tabs_rows().empty());

    set_policy("forbid_unencrypted = true");
    window_->set_connection_error({});
    window_->invoke_connect_vnc(1, "127.0.0.1", "5900", {}, {}, "Standard", false, true, "TrueColor", true);
    EXPECT_EQ(
        window_->get_connection_error(),
        QStringLiteral("Policy violation: unencrypted VNC is forbidden by policy (use TLS / VeNCrypt)"));
    // Any other spelling than "Standard" asks for TLS, which this server does not offer.
    ScriptedServer plain(greeting(2, 2).bytes);
    // The trailing space makes the text differ from "Standard", so the request passes the policy
    // check, opens a tab and fails only in the handshake.
    window_->invoke_connect_vnc(1, "127.0.0.1", QString::number(plain.port()), {}, {}, "standard ", false,
                                true, "TrueColor", true);
    // Five requests were refused before this one, and it still gets the first id.
    ASSERT_EQ(window_->get_active_connection_tab(), 2000000) << "refusals take no tab id";
    ASSERT_TRUE(pump_until([&] { return status_is(2000000, "ended"); }));
    EXPECT_EQ(window_->get_vnc_banner(),
              QStringLiteral("VNC security refusal: server does not offer VeNCrypt TLS "
                             "(SecurityType 19) and TLS mode is required"));
    EXPECT_FALSE(window_->get_vnc_is_connecting());
}

TEST_F(VncController, OpensATabNamedForTheSelectionThatConnects) {
    // The first server sends a 4 by 4 picture after its greeting, which gives the test a pixel to
    // look for; the second sends the greeting only.
    ScriptedServer first(greeting(4, 4).raw(raw_update(4, 4, 0x80).bytes).bytes);
    ScriptedServer second(greeting(4, 4).bytes);
    window_->set_selected_server_name(QStringLiteral("Lab desktop"));
    // Blanks around the host, and blanks and a plus around the port, must not keep the connection
    // from being made.
    window_->invoke_connect_vnc(7, "  127.0.0.1 ", " +" + QString::number(first.port()) + " ", {}, {},
                                "Standard", false, true, "TrueColor", true);
    ASSERT_EQ(window_->get_active_connection_tab(), 2000000);
    EXPECT_TRUE(window_->get_vnc_is_connecting());
    EXPECT_TRUE(status_is(2000000, "connecting"));
    EXPECT_EQ(row(2000000)->name, QStringLiteral("Lab desktop"));
    // The tab may show the session's picture a moment before it hears of the connection: both
    // are waited for.
    ASSERT_TRUE(pump_until([&] {
        const QImage frame = window_->get_active_vnc_frame();
        return status_is(2000000, "connected") && !frame.isNull() &&
               frame.pixelColor(1, 1) == QColor(0x80, 0, 0);
    })) << "status connected: "
        << status_is(2000000, "connected");
    EXPECT_FALSE(window_->get_vnc_is_connecting());
    EXPECT_EQ(row(2000000)->name, QStringLiteral("Lab desktop"))
        << "the desktop name does not rename the tab";

    // With no selected name the tab falls back to the host as its name.
    window_->set_selected_server_name({});
    connect(second.port());
    EXPECT_EQ(window_->get_active_connection_tab(), 2000001);
    EXPECT_EQ(row(2000001)->name, QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(pump_until([&] { return status_is(2000001, "connected"); }));
    // This server never sends a picture, so an empty frame is as good as one of its own width.
    EXPECT_TRUE(window_->get_active_vnc_frame().isNull() || window_->get_active_vnc_frame().width() == 4);
}

TEST_F(VncController, SendsThePasswordAsTyped) {
    std::array<uint8_t, 16> challenge{};
    // Gives sixteen different bytes, from 0 up to 15 * 17 = 255, the largest that still fits.
    for (size_t i = 0; i < challenge.size(); ++i) challenge[i] = uint8_t(i * 17);
    // An RFB 3.8 handshake: the version, a list of one security type, type 2 (VNC authentication),
    // the 16-byte challenge and a result of 0 for success. Then come a 2 by 2 screen, 16 bytes of
    // pixel format and an empty desktop name.
    const Wire script = Wire{}
                            .text("RFB 003.008\n")
                            .u8(1)
                            .u8(2)
                            .raw({challenge.begin(), challenge.end()})
                            .u32(0)
                            .u16(2)
                            .u16(2)
                            .repeat(0, 16)
                            .u32(0);
    ScriptedServer server(script.bytes);
    connect(server.port(), QStringLiteral(" pw "));
    ASSERT_TRUE(pump_until([&] { return status_is(2000000, "connected"); }));
    window_->invoke_close_vnc_tab(2000000);
    // The expected answer is computed with both blanks kept. The password is the DES key, so a
    // trimmed "pw" would give different bytes and not be found in what the server received.
    const auto response = vnc::vnc_auth_response(" pw ", challenge);
    EXPECT_TRUE(contains(server.received_all(), {response.begin(), response.end()}));
}

TEST_F(VncController, ClosingPicksTheFirstTabOrTheInspector) {
    std::vector<std::unique_ptr<ScriptedServer>> servers;
    for (int i = 0; i < 3; ++i) {
        servers.push_back(
            std::make_unique<ScriptedServer>(greeting(2, 2).raw(raw_update(2, 2, 9).bytes).bytes));
        connect(servers.back()->port());
    }
    ASSERT_TRUE(pump_until([&] { return status_is(2000002, "connected"); }));
    window_->invoke_switch_vnc_tab(2000001);
    EXPECT_EQ(window_->get_active_connection_tab(), 2000001);
    window_->invoke_switch_vnc_tab(1999);
    EXPECT_EQ(window_->get_active_connection_tab(), 2000001) << "an unknown tab changes nothing";

    // Tab 2000001 was brought to the front above, so this closes one that is not shown.
    window_->invoke_close_vnc_tab(2000002);
    EXPECT_EQ(window_->get_active_connection_tab(), 2000001)
        << "closing a tab behind leaves the one in front";
    window_->invoke_close_vnc_tab(2000001);
    // With the front tab gone the first one left takes over, here the only one.
    EXPECT_EQ(window_->get_active_connection_tab(), 2000000);
    // Planted so that the check for an empty banner below proves that closing the last tab clears
    // it.
    window_->set_vnc_banner(QStringLiteral("left over"));
    window_->invoke_close_vnc_tab(2000000);
    EXPECT_EQ(window_->get_active_connection_tab(), -1);
    EXPECT_TRUE(window_->get_active_vnc_frame().isNull());
    EXPECT_FALSE(window_->get_vnc_pointer_visible());
    EXPECT_EQ(window_->get_vnc_banner(), QString());
    EXPECT_TRUE(window_->vnc_tabs_rows().empty());
}

TEST_F(VncController, PolicyForcedViewOnlyHoldsForTheTab) {
    set_policy("force_view_only = true");
    ScriptedServer server(greeting(8, 8).raw(raw_update(8, 8, 1).bytes).bytes);
    connect(server.port());
    ASSERT_TRUE(pump_until([&] { return status_is(2000000, "connected"); }));
    EXPECT_TRUE(window_->get_vnc_view_only());
    EXPECT_TRUE(window_->get_vnc_view_only_locked());
    window_->invoke_vnc_toggle_view_only();
    EXPECT_TRUE(window_->get_vnc_view_only()) << "the toggle does nothing under the policy";
    // Both ways of sending keys are tried, a plain key and the Ctrl+Alt+Del command, because each
    // of them has to respect view-only.
    window_->invoke_vnc_key_event(QStringLiteral("a"), true, 0, 0);
    window_->invoke_vnc_send_cad();
    // Gives a key message time to reach the server, without which its absence would prove little.
    pump_for(100ms);
    window_->invoke_close_vnc_tab(2000000);
    // In RFB a client message that starts with 4 is a key event.
    for (const auto &message : client_messages(server.received_all()))
        EXPECT_NE(message[0], 4) << "no key was sent";
}

TEST_F(VncController, ClosingNeverWaitsForTheWorker) {
    // The server sends no greeting, so the session's worker is still waiting for one when the tab
    // is closed.
    ScriptedServer silent({});
    connect(silent.port());
    pump_for(200ms);
    const auto asked = std::chrono::steady_clock::now();
    window_->invoke_close_vnc_tab(2000000);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s) << "well short of the connect time-out";
    EXPECT_EQ(window_->get_active_connection_tab(), -1);
    EXPECT_EQ(window_->get_connection_error(), QString()) << "a closed tab reports nothing";
}

}  // namespace
}  // namespace app_vnc_test
