#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/sessions/rdp/rdp_session_state.h"
#include "app/startup/controllers.h"
#include "app/startup/startup.h"
#include "db/database.h"
#include "peers/core_application.h"
#include "peers/process.h"
#include "window/main_window.h"

namespace {

// Callbacks of features that are not built yet (the README then says what is missing). A button
// that raises any other callback must reach a handler.
const std::set<std::string> NOT_BUILT_YET = {};

class Wiring : public testing::Test {
protected:
    static void SetUpTestSuite() { peers::ensure_core_application(); }

    void SetUp() override {
        ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
        ::setenv("HOME", dir_.path().c_str(), 1);
        auto opened = db::Database::open();
        ASSERT_TRUE(opened) << opened.error().joined();
        store_ = std::make_shared<db::SharedStore>(std::move(opened).value());
    }
    void TearDown() override {
        app::startup::close_cert_bridge();
        state_.stop_and_join();
    }

    peers::TempDir dir_;
    db::Store store_;
    MainWindow window_;
    app::RdpSessionState state_;
};

}  // namespace

TEST_F(Wiring, EveryCallbackOfABuiltFeatureHasAHandlerAfterStartUp) {
    app::startup::wire_cert_bridge(window_);
    app::startup::wire_post_db(window_, store_,
                               std::make_shared<std::optional<common::crash_report::CrashReportGuard>>(),
                               db::CrashConsent::Denied);
    app::startup::wire_controllers(window_, store_, state_);

    const auto names = window_.callback_table().names();
    for (const std::string &name : NOT_BUILT_YET)
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " is no callback";

    std::vector<std::string> missing, listed_but_handled;
    const auto unhandled = window_.callback_table().names_without_handler();
    for (const std::string &name : unhandled)
        if (!NOT_BUILT_YET.contains(name)) missing.push_back(name);
    for (const std::string &name : NOT_BUILT_YET)
        if (std::find(unhandled.begin(), unhandled.end(), name) == unhandled.end())
            listed_but_handled.push_back(name);
    EXPECT_TRUE(missing.empty()) << "no handler: " << testing::PrintToString(missing);
    EXPECT_TRUE(listed_but_handled.empty())
        << "built now, take them off the list: " << testing::PrintToString(listed_but_handled);
}
