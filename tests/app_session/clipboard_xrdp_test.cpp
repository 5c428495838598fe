// The RDP clipboard as a user meets it: text copied in a desktop program reaches the remote
// session's clipboard and text copied there reaches the desktop, through the program's window
// and controllers on a real X display, against xrdp.
#include "app/sessions/rdp/input.h"
#include "app/sessions/rdp/rdp_session_state.h"
#include "app/sessions/rdp/session.h"
#include "peers/event_pump.h"
#include "peers/process.h"
#include "peers/x_clipboard.h"
#include "peers/xrdp.h"
#include "peers/xvfb.h"
#include "rdp/ffi.h"
#include "security/tofu.h"
#include "window/main_window.h"

#include <gtest/gtest.h>
#include <QClipboard>
#include <QGuiApplication>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>

namespace app {
namespace {

using namespace std::chrono_literals;
namespace clip = peers::x_clipboard;

class RdpClipboardAgainstXrdp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        desktop_ = new peers::Xvfb();
        setenv("DISPLAY", desktop_->display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "quintaris-clipboard-tests";
        static char *argv[] = {name, nullptr};
        application_ = new QGuiApplication(argc, argv);
        security::tofu::set_prompt_handler(
            [](const security::tofu::CertPrompt &) { return security::tofu::TrustChoice::AcceptForSession; });
    }
    static void TearDownTestSuite() {
        delete application_;
        delete desktop_;
    }
    void SetUp() override {
        peers::use_home(home_.path());
        rdp::ffi::init_bundled_addins((home_.path() / "addins").string());
        window_ = std::make_unique<MainWindow>();
        session::wire(*window_, nullptr, state_);
        input::wire(*window_);
    }
    void TearDown() override {
        state_.stop_and_join();
        window_.reset();
    }

    template <class F>
    bool pump_until(F done, std::chrono::milliseconds limit) {
        return peers::pump_until(std::move(done), limit);
    }
    void pump_for(std::chrono::milliseconds span) {
        pump_until([] { return false; }, span);
    }

    // The desktop's clipboard text as another desktop program reads it. The program may own the
    // selection, so events are pumped while xclip asks for it.
    std::optional<std::string> desktop_paste() {
        auto pasted = std::async(std::launch::async, [] { return clip::paste(clip::on_display(desktop())); });
        pump_until([&] { return pasted.wait_for(0s) == std::future_status::ready; }, 10s);
        return pasted.get();
    }

    // Opens an RDP tab on the server as the program's Connect does and waits for its first picture.
    void connect(bool clipboard) {
        window_->set_selected_server_name(QStringLiteral("xrdp"));
        window_->invoke_connect_rdp(7, QStringLiteral("127.0.0.1"), QString::number(server_.port()),
                                    QString::fromStdString(server_.user()),
                                    QString::fromStdString(server_.password()), QStringLiteral("1024x768"),
                                    clipboard, false, false, QStringLiteral("TLS"), QStringLiteral("Good"));
        ASSERT_TRUE(pump_until([&] { return !window_->get_active_rdp_frame().isNull(); }, 30s))
            << window_->get_connection_error().toStdString();
        ASSERT_TRUE(server_.session_display(10s)) << "the xrdp session never started";
    }

    static std::string desktop() { return desktop_->display(); }

    static inline peers::Xvfb *desktop_ = nullptr;
    static inline QGuiApplication *application_ = nullptr;
    peers::TempDir home_;
    peers::Xrdp server_;
    std::unique_ptr<MainWindow> window_;
    RdpSessionState state_;
};

TEST_F(RdpClipboardAgainstXrdp, TextCopiedOnEitherSideReachesTheOther) {
    connect(true);

    // The channel is up once the server's clipboard holds the program's first announcement.
    ASSERT_TRUE(pump_until([&] { return clip::held(server_.in_session()); }, 20s))
        << "the program never offered its clipboard to the server";

    // Copied on the server, once: the program puts it on the desktop clipboard, where other
    // programs paste it.
    const std::string from_server = "Grüße from the server ✓\r\nsecond line";
    ASSERT_TRUE(clip::copy(server_.in_session(), from_server));
    ASSERT_TRUE(
        pump_until([&] { return QGuiApplication::clipboard()->text().toStdString() == from_server; }, 15s))
        << "desktop clipboard: " << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_EQ(desktop_paste(), from_server);

    // Copied in another desktop program: the server's programs paste it.
    const std::string from_desktop = "copied on the desktop: naïve café\nend";
    ASSERT_TRUE(clip::copy(clip::on_display(desktop()), from_desktop));
    std::optional<std::string> on_server;
    EXPECT_TRUE(pump_until(
        [&] {
            on_server = clip::paste(server_.in_session());
            return on_server == from_desktop;
        },
        20s))
        << "server clipboard: " << on_server.value_or("(none)");

    // Copied in the program itself (as its terminal's Copy does).
    const std::string from_program = "copied inside Quintaris";
    QGuiApplication::clipboard()->setText(QString::fromStdString(from_program));
    EXPECT_TRUE(pump_until(
        [&] {
            on_server = clip::paste(server_.in_session());
            return on_server == from_program;
        },
        20s))
        << "server clipboard: " << on_server.value_or("(none)");
}

TEST_F(RdpClipboardAgainstXrdp, TheClipboardSwitchOffKeepsBothSidesApart) {
    connect(false);
    const std::string local = "stays on the desktop";
    QGuiApplication::clipboard()->setText(QString::fromStdString(local));
    ASSERT_TRUE(clip::copy(server_.in_session(), "stays on the server"));
    pump_for(3s);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), local);
    EXPECT_EQ(clip::paste(server_.in_session()), "stays on the server");
}

}  // namespace
}  // namespace app
