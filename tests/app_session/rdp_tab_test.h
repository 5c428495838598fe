#pragma once

#include "app/sessions/rdp/tab_state.h"
#include "peers/core_application.h"
#include "peers/process.h"
#include "rdp/ffi.h"
#include "security/tofu.h"
#include "window/main_window.h"

#include <gtest/gtest.h>

namespace app::sessions::rdp {

// What the RDP tab tests start from: certificates accepted for the session, a home of the test's
// own with its own add-in directory, and a window whose sessions are stopped and joined after
// each test. Each suite wires the controllers it drives in its own SetUp, after this one's.
class RdpTabTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        peers::ensure_core_application();
        security::tofu::set_prompt_handler(
            [](const security::tofu::CertPrompt &) { return security::tofu::TrustChoice::AcceptForSession; });
    }
    void SetUp() override {
        peers::use_home(home_.path());
        ::rdp::ffi::init_bundled_addins((home_.path() / "addins").string());
    }
    void TearDown() override { state_.stop_and_join(); }

    peers::TempDir home_;
    MainWindow window_;
    RdpSessionState state_;
};

}  // namespace app::sessions::rdp
