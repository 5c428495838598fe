/*
 * Builds the main window on a new database in a temporary directory, runs the three wiring steps
 * of start-up, and fails if a callback the window registered is left without a handler.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/sessions/rdp/tab_state.h"
#include "app/startup/controllers.h"
#include "app/startup/startup.h"
#include "db/database.h"
#include "peers/core_application.h"
#include "peers/process.h"
#include "window/main_window.h"

namespace {

class Wiring : public testing::Test {
protected:
    // Runs before the first fixture is built, so the application object exists by the time window_
    // is constructed.
    static void SetUpTestSuite() { peers::ensure_core_application(); }

    void SetUp() override {
        ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
        ::setenv("HOME", dir_.path().c_str(), 1);
        auto opened = db::Database::open();
        ASSERT_TRUE(opened) << opened.error().joined();
        store_ = std::make_shared<db::SharedStore>(std::move(opened).value());
    }
    void TearDown() override {
        // Both calls run while window_ and state_ still exist, as members are destroyed after
        // TearDown.
        app::startup::close_cert_bridge();
        state_.stop_and_join();
    }

    // Declared first and so destroyed last: the directory outlasts the store opened inside it.
    peers::TempDir dir_;
    db::Store store_;
    MainWindow window_;
    app::sessions::rdp::RdpSessionState state_;
};

}  // namespace

TEST_F(Wiring, EveryCallbackHasAHandlerAfterStartUp) {
    app::startup::wire_cert_bridge(window_);
    app::startup::wire_post_db(window_, store_,
                               std::make_shared<std::optional<common::crash_report::CrashReportGuard>>(),
                               db::CrashConsent::Denied);
    app::startup::wire_controllers(window_, store_, state_);

    // With an empty table the check below would pass without proving anything.
    ASSERT_FALSE(window_.callback_table().names().empty()) << "the window registers its callbacks";
    const auto unhandled = window_.callback_table().names_without_handler();
    EXPECT_TRUE(unhandled.empty()) << "no handler: " << testing::PrintToString(unhandled);
}
