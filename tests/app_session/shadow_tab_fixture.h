#pragma once

#include "app/sessions/rdp/session.h"
#include "peers/event_pump.h"
#include "peers/rdp_shadow.h"
#include "rdp_tab_test.h"

#include <gtest/gtest.h>
#include <QColor>
#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace app::sessions::rdp {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The session's codec may be lossy: a few steps per channel, but opaque.
inline bool near(const QColor &got, const QColor &want) {
    return std::abs(got.red() - want.red()) <= 8 && std::abs(got.green() - want.green()) <= 8 &&
           std::abs(got.blue() - want.blue()) <= 8 && got.alpha() == 255;
}

// A MainWindow with the RDP session and input controllers wired, against a real shadow server.
class RdpTabAgainstShadow : public RdpTabTest {
protected:
    void SetUp() override {
        RdpTabTest::SetUp();
        wire(window_, nullptr, state_);
    }

    // A connect and the pictures after it take seconds, a minute and more under ThreadSanitizer
    // on a busy machine.
    template <class F>
    bool pump_until(F done, std::chrono::milliseconds limit = std::chrono::seconds(90)) {
        return peers::pump_until(std::move(done), limit);
    }
    std::vector<ConnectionTab> rows() { return state_.rows(); }
    void connect(const peers::RdpShadow &shadow, const QString &password = QStringLiteral("password")) {
        window_.set_selected_server_name(QStringLiteral("shadow"));
        window_.invoke_connect_rdp(7, QStringLiteral("127.0.0.1"), QString::number(shadow.port()),
                                   QStringLiteral("user"), password, QStringLiteral("1024x768"), false, false,
                                   false, QStringLiteral("NLA"), QStringLiteral("Good"));
    }
};

}  // namespace app::sessions::rdp
