// Certificate trust from a real FreeRDP shadow server through the engine, the pin store, the prompt
// bridge and the real trust dialog, answered by clicks on the UI thread.
#include <gtest/gtest.h>
#include <QDir>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>

#include "app/startup.h"
#include "common/log.h"
#include "common/paths.h"
#include "peers/rdp_shadow.h"
#include "rdp/client.h"
#include "rdp/drive/policy.h"
#include "rdp/ffi.h"
#include "rdp/registries.h"
#include "security/tofu.h"
#include "ui_harness.h"

namespace {

using namespace std::chrono_literals;

QQuickItem *loaded(UiHarness &ui, const char *loader) {
    auto *item = ui.find(loader);
    return item ? item->property("item").value<QQuickItem *>() : nullptr;
}

// Saves what the window shows when QUINTARIS_SCREENSHOT_DIR names a directory.
void screenshot(UiHarness &ui, const char *name) {
    const QString dir = qEnvironmentVariable("QUINTARIS_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    ui.settle(300);
    EXPECT_TRUE(ui.grab().save(QDir(dir).filePath(name))) << name;
}

// One RDP session on its own thread, as the session controller runs it.
class Session {
public:
    Session(const peers::RdpShadow &shadow, rdp::ffi::TabId tab, MainWindow &window) : window_(window) {
        rdp::client::SessionConfig config;
        config.address = "127.0.0.1";
        config.port_text = std::to_string(shadow.port());
        config.user_name = shadow.options().user;
        config.password = shadow.options().password;
        config.security_mode = rdp::client::SECURITY_NLA;
        auto [sender, receiver] = rdp::make_input_channel();
        rdp::ffi::set_requested_view(tab, {1024, 768, 1, 100});
        rdp::ffi::activate_tab(tab);
        rdp::ffi::seed_desktop_size(tab, 1024, 768);
        rdp::ffi::register_input_channel(tab, sender);
        outcome_ =
            std::async(std::launch::async, [config = std::move(config), tab, stop = stop_,
                                            receiver = std::move(receiver), frames = frames_]() mutable {
                return rdp::client::run_session(
                    std::move(config), tab, stop, std::move(receiver),
                    [frames](uint32_t, uint32_t, std::span<const uint8_t>) { ++*frames; },
                    [](const std::optional<rdp::PointerShape> &) {});
            });
    }
    // A failed check must not leave the session waiting for an answer.
    ~Session() {
        stop_->store(true);
        if (window_.get_cert_prompt_visible()) {
            window_.set_cert_prompt_visible(false);
            window_.cert_prompt_response(0);
        }
    }

    bool has_frames() const { return frames_->load() > 0; }
    bool ended() { return outcome_.wait_for(0s) == std::future_status::ready; }

    rdp::client::SessionOutcome stop_and_wait() {
        stop_->store(true);
        return outcome_.get();
    }

private:
    MainWindow &window_;
    rdp::client::StopFlag stop_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> frames_ = std::make_shared<std::atomic<int>>(0);
    std::future<rdp::client::SessionOutcome> outcome_;
};

class TrustEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("HOME", home_.path().c_str(), 1);
        setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
        rdp::drive::set_system_policy_file(home_.path() / "no-system-policy.toml");
        rdp::ffi::init_bundled_addins((home_.path() / "addins").string());
        common::log::init();
        app::startup::wire_cert_bridge(ui.window);
    }
    // Later questions in this process must not wait for a window that is gone.
    void TearDown() override { app::startup::close_cert_bridge(); }

    // Runs the UI until `done` holds or the time is up.
    template <class F>
    bool pump_until(F done, std::chrono::seconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline) ui.settle(20);
        return done();
    }

    QQuickItem *prompt() { return loaded(ui, "overlay_CertificateTrustDialog"); }
    // The prompt exists, is laid out and has been drawn, so that clicks land on its controls.
    bool prompt_ready() {
        QQuickItem *shown = prompt();
        if (!shown || ui.find("cert_trust_row", shown)->y() <= 0) return false;
        ui.settle(200);
        return true;
    }
    QString prompt_text(const char *name) { return ui.find(name, prompt())->property("text").toString(); }

    peers::TempDir home_;
    UiHarness ui;
};

}  // namespace

TEST_F(TrustEndToEnd, FirstUseAsksTrustAlwaysPinsAChangedCertificateAsksAgainAndDeclineFails) {
    peers::RdpShadow first_server;
    const QString host = QString("127.0.0.1:%1").arg(first_server.port());

    // First connect: the certificate is new, the user ticks the box and connects.
    QString pinned_fingerprint, pinned_subject, pinned_issuer;
    {
        Session session(first_server, 31, ui.window);
        ASSERT_TRUE(pump_until([&] { return prompt_ready() || session.ended(); })) << "no prompt appeared";
        ASSERT_NE(prompt(), nullptr) << "the session ended without asking";
        EXPECT_EQ(prompt_text("cert_title"), "Verify certificate");
        EXPECT_TRUE(prompt_text("cert_message").contains("\"" + host + "\""));
        EXPECT_EQ(ui.window.get_cert_prompt_host(), host);
        pinned_fingerprint = ui.window.get_cert_prompt_fingerprint();
        pinned_subject = ui.window.get_cert_prompt_subject();
        pinned_issuer = ui.window.get_cert_prompt_issuer();
        EXPECT_FALSE(pinned_fingerprint.isEmpty());
        EXPECT_FALSE(ui.window.get_cert_prompt_trust_always());
        screenshot(ui, "trust-prompt-new.png");
        ui.click(ui.find("cert_trust_ta", prompt()));
        ASSERT_TRUE(ui.window.get_cert_prompt_trust_always());
        ui.click(ui.find("cert_connect", prompt()));
        EXPECT_EQ(prompt(), nullptr);
        EXPECT_TRUE(pump_until([&] { return session.has_frames() || session.ended(); }));
        EXPECT_EQ(session.stop_and_wait().end, rdp::client::SessionEnd::Ended);
    }

    // Second connect: the pin matches, nobody is asked.
    {
        Session session(first_server, 32, ui.window);
        bool asked = false;
        EXPECT_TRUE(pump_until([&] {
            asked = asked || ui.window.get_cert_prompt_visible();
            return session.has_frames() || session.ended();
        }));
        EXPECT_FALSE(asked) << "a pinned certificate was asked about again";
        EXPECT_EQ(session.stop_and_wait().end, rdp::client::SessionEnd::Ended);
    }

    // Another server, with a certificate of its own, where the first server's certificate was
    // pinned back when it came from another authority.
    peers::RdpShadow second_server;
    {
        const auto data_dir = common::paths::data_dir();
        ASSERT_TRUE(data_dir);
        auto store = security::tofu::PinStore::open(*data_dir / security::tofu::PIN_STORE_FILE_NAME);
        ASSERT_TRUE(store);
        EXPECT_EQ(store->verify("127.0.0.1", second_server.port(), pinned_fingerprint.toStdString(),
                                pinned_subject.toStdString(), "CN=Earlier Authority",
                                [](const security::tofu::CertPrompt &) {
                                    return security::tofu::TrustChoice::TrustAlways;
                                }),
                  security::tofu::DECISION_TRUSTED);
    }
    const QString second_host = QString("127.0.0.1:%1").arg(second_server.port());
    Session session(second_server, 33, ui.window);
    ASSERT_TRUE(pump_until([&] { return prompt_ready() || session.ended(); }));
    ASSERT_NE(prompt(), nullptr) << "a changed certificate was let through without asking";
    EXPECT_TRUE(ui.window.get_cert_prompt_changed());
    EXPECT_FALSE(ui.window.get_cert_prompt_issuer_matches_previous());
    EXPECT_FALSE(ui.window.get_cert_prompt_trust_always());
    EXPECT_NE(ui.window.get_cert_prompt_fingerprint(), pinned_fingerprint);
    EXPECT_EQ(prompt_text("cert_title"), "Certificate has changed");
    EXPECT_TRUE(prompt_text("cert_message").contains("\"" + second_host + "\""));
    screenshot(ui, "trust-prompt-changed.png");
    QTest::keyClick(ui.quick(), Qt::Key_Return);
    ui.settle();
    ASSERT_NE(prompt(), nullptr) << "Return accepted a changed certificate";
    ui.click(ui.find("cert_cancel", prompt()));

    ASSERT_TRUE(pump_until([&] { return session.ended(); }));
    const rdp::client::SessionOutcome outcome = session.stop_and_wait();
    EXPECT_EQ(outcome.end, rdp::client::SessionEnd::ConnectFailed);
    const std::string rejection =
        "Connection cancelled: the certificate presented by 127.0.0.1 was not trusted.";
    ASSERT_EQ(outcome.message, rejection);

    // What the session controller shows for a failed attempt.
    ui.window.set_connection_error_title("Connection failed");
    ui.window.set_connection_error(QString::fromStdString(*outcome.message));
    ui.settle();
    QQuickItem *error = loaded(ui, "overlay_ConnectionErrorDialog");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(ui.find("err_message", error)->property("text").toString(), QString::fromStdString(rejection));
    screenshot(ui, "connection-error.png");
}
