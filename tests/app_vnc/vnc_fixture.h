#pragma once

#include <gtest/gtest.h>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "../vnc/scripted_server.h"
#include "../vnc/wire.h"
#include "app/sessions/vnc/session.h"
#include "db/database.h"
#include "peers/event_pump.h"
#include "peers/process.h"
#include "vnc/encodings.h"
#include "vnc/messages.h"
#include "window/main_window.h"

namespace app_vnc_test {

using namespace std::chrono_literals;
using vnc_test::contains;
using vnc_test::greeting;
using vnc_test::ScriptedServer;
using vnc_test::Wire;

// The process's Qt application with a desktop clipboard (the offscreen platform's own).
inline void ensure_gui_application() {
    static int argc = 1;
    static char name[] = "quintaris-tests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
}

// A FramebufferUpdate of one rectangle of raw pixels, all of this red (pixels are blue, green,
// red and an unused byte).
inline Wire raw_update(unsigned width, unsigned height, uint8_t red) {
    Wire w = Wire{}.u8(0).u8(0).u16(1).rect(0, 0, width, height, vnc::encoding::RAW);
    for (unsigned i = 0; i < width * height; ++i) w.u8(0).u8(0).u8(red).u8(0);
    return w;
}

// The client messages after the handshake's own (version, security, ClientInit, SetPixelFormat,
// SetEncodings and the first update request), split by their type.
std::vector<std::vector<uint8_t>> client_messages(const std::vector<uint8_t> &received);

// A MainWindow with the VNC controller wired over a real store file in a private home.
class VncController : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensure_gui_application(); }

    void SetUp() override {
        peers::use_home(home_.path());
        auto opened = db::Database::open();
        ASSERT_TRUE(opened) << opened.error().joined();
        store_ = std::make_shared<db::SharedStore>(std::move(opened).value());
        window_ = std::make_unique<MainWindow>();
        app::sessions::vnc::wire(*window_, store_);
    }
    void TearDown() override { window_.reset(); }

    // Writes the per-user policy file's `vnc` section.
    void set_policy(const std::string &vnc_section) {
        const auto dir = home_.path() / "config" / "quintaris";
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "policy.toml") << "[vnc]\n" << vnc_section << "\n";
    }

    void connect(uint16_t port, const QString &password = {}, bool view_only = false,
                 const QString &host = QStringLiteral("127.0.0.1")) {
        window_->invoke_connect_vnc(1, host, QString::number(port), {}, password, QStringLiteral("Standard"),
                                    view_only, true, QStringLiteral("TrueColor"), true);
    }

    template <class F>
    bool pump_until(F done, std::chrono::milliseconds limit = 10s) {
        return peers::pump_until(std::move(done), limit);
    }
    void pump_for(std::chrono::milliseconds time) {
        pump_until([] { return false; }, time);
    }

    std::optional<ConnectionTab> row(int tab) const {
        for (const ConnectionTab &r : window_->vnc_tabs_rows())
            if (r.id == tab) return r;
        return std::nullopt;
    }
    bool status_is(int tab, const char *status) const {
        const auto r = row(tab);
        return r && r->status == status;
    }

    peers::TempDir home_;
    db::Store store_;
    std::unique_ptr<MainWindow> window_;
};

}  // namespace app_vnc_test
