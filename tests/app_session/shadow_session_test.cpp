#include "app/input.h"
#include "app/session.h"
#include "main_window.h"
#include "peers/process.h"
#include "peers/rdp_shadow.h"
#include "rdp/ffi.h"
#include "rdp/registries.h"
#include "security/tofu.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace app {
namespace {

using namespace std::chrono_literals;

// The session's codec may be lossy: a few steps per channel, but opaque.
bool near(const QColor &got, const QColor &want) {
    return std::abs(got.red() - want.red()) <= 8 && std::abs(got.green() - want.green()) <= 8 &&
           std::abs(got.blue() - want.blue()) <= 8 && got.alpha() == 255;
}

// A MainWindow with the RDP session and input controllers wired, against a real shadow server.
class RdpTabAgainstShadow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "app_session_tests";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        security::tofu::set_prompt_handler(
            [](const security::tofu::CertPrompt &) { return security::tofu::TrustChoice::AcceptForSession; });
    }
    void SetUp() override {
        setenv("HOME", home_.path().c_str(), 1);
        setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
        rdp::ffi::init_bundled_addins((home_.path() / "addins").string());
        session::wire(window_, nullptr, state_);
        input::wire(window_);
    }
    void TearDown() override { state_.stop_and_join(); }

    template <class F>
    bool pump_until(F done, std::chrono::milliseconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(2ms);
        }
        return done();
    }
    std::vector<ConnectionTab> rows() {
        std::lock_guard lock(state_.rdp_tabs->mutex);
        return state_.rdp_tabs->value;
    }
    void connect(const peers::RdpShadow &shadow, const QString &password = QStringLiteral("password")) {
        window_.set_selected_server_name(QStringLiteral("shadow"));
        window_.invoke_connect_rdp(7, QStringLiteral("127.0.0.1"), QString::number(shadow.port()),
                                   QStringLiteral("user"), password, QStringLiteral("1024x768"), false, false,
                                   false, QStringLiteral("NLA"), QStringLiteral("Good"));
    }

    peers::TempDir home_;
    MainWindow window_;
    RdpSessionState state_;
};

TEST_F(RdpTabAgainstShadow, ConnectShowsTheServedPictureTakesClicksAndClosesCleanly) {
    peers::RdpShadow shadow({.colour = "#3366cc"});
    connect(shadow);
    const int tab = window_.get_active_connection_tab();
    ASSERT_GT(tab, 0);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].status, QStringLiteral("connecting"));
    EXPECT_EQ(rows()[0].name, QStringLiteral("shadow"));
    EXPECT_TRUE(window_.get_is_connecting());

    ASSERT_TRUE(pump_until([&] { return !window_.get_active_rdp_frame().isNull(); }))
        << window_.get_connection_error().toStdString();
    EXPECT_FALSE(window_.get_is_connecting());
    EXPECT_EQ(rows()[0].status, QStringLiteral("connected"));
    shadow.set_background("#3366cc");
    ASSERT_TRUE(pump_until([&] {
        const QImage frame = window_.get_active_rdp_frame();
        return frame.size() == QSize(1024, 768) && near(frame.pixelColor(1000, 740), QColor("#3366cc"));
    })) << "the shown frame never matched the served background: "
        << window_.get_active_rdp_frame().pixelColor(1000, 740).name(QColor::HexArgb).toStdString() << " "
        << window_.get_active_rdp_frame().width();

    // A 512x384 view shows the desktop at half size: (100, 50) is desktop (200, 100).
    window_.invoke_rdp_mouse_event(100, 50, 512, 384, 1, true, false);
    window_.invoke_rdp_mouse_event(100, 50, 512, 384, 1, false, false);
    ASSERT_TRUE(pump_until([&] { return shadow.mouse_location() == std::make_pair(200, 100); }, 10s))
        << "pointer at " << shadow.mouse_location().value_or(std::make_pair(-1, -1)).first;

    window_.invoke_close_tab(tab);
    EXPECT_EQ(window_.get_active_connection_tab(), -1);
    EXPECT_TRUE(rows().empty());
    ASSERT_TRUE(pump_until([&] {
        std::lock_guard lock(state_.finished_threads->mutex);
        return !state_.finished_threads->value.empty();
    }));
    EXPECT_FALSE(rdp::ffi::get_input_channel(TabId(tab)).has_value());
    EXPECT_EQ(rdp::ffi::get_instance_for_tab(TabId(tab)), nullptr);
    EXPECT_FALSE(rdp::ffi::get_desired_size(TabId(tab)).has_value());
    EXPECT_TRUE(state_.stop_flags->value.empty());
    EXPECT_TRUE(state_.latest_frames->value.empty());
    EXPECT_TRUE(state_.mic_tabs->value.empty());
    EXPECT_TRUE(window_.get_connection_error().isEmpty()) << "closing the tab must post nothing";
}

TEST_F(RdpTabAgainstShadow, KillingTheServerEndsTheTabWithADialog) {
    auto shadow = std::make_unique<peers::RdpShadow>();
    connect(*shadow);
    ASSERT_TRUE(pump_until([&] { return !window_.get_active_rdp_frame().isNull(); }));
    shadow.reset();
    ASSERT_TRUE(pump_until([&] { return rows().empty(); }, 30s));
    EXPECT_EQ(window_.get_active_connection_tab(), -1);
    EXPECT_FALSE(window_.get_is_connecting());
    EXPECT_FALSE(window_.get_connection_error_title().isEmpty());
    EXPECT_FALSE(window_.get_connection_error().isEmpty());
    EXPECT_EQ(rdp::ffi::ACTIVE_TAB_ID.load(), -1);
}

TEST_F(RdpTabAgainstShadow, RefusedFormAndWrongPassword) {
    window_.invoke_connect_rdp(7, QStringLiteral("  "), QStringLiteral("3389"), QString(), QString(),
                               QStringLiteral("Adaptive"), false, false, false, QStringLiteral("Auto"),
                               QStringLiteral("Medium"));
    EXPECT_EQ(window_.get_connection_error(), QStringLiteral("Enter a server address before connecting."));
    EXPECT_EQ(state_.next_tab_id->value, 1u);
    EXPECT_TRUE(rows().empty());

    window_.set_connection_error(QString());
    peers::RdpShadow shadow;
    connect(shadow, QStringLiteral("wrong"));
    EXPECT_EQ(window_.get_active_connection_tab(), 1);
    ASSERT_TRUE(pump_until([&] { return rows().empty(); }));
    EXPECT_EQ(window_.get_connection_error_title(), QStringLiteral("Connection failed"));
    EXPECT_FALSE(window_.get_connection_error().isEmpty());
    EXPECT_EQ(window_.get_active_connection_tab(), -1);
}

}  // namespace
}  // namespace app
