// Certificate trust from a real FreeRDP shadow server through the session controller, the pin
// store, the prompt bridge and the real trust and connection-error dialogs, answered by clicks.
#include "rdp_end_to_end.h"

#include "common/paths.h"
#include "security/tofu.h"

namespace {

class TrustEndToEnd : public RdpEndToEnd {
protected:
    void SetUp() override {
        RdpEndToEnd::SetUp();
        wire_sessions(nullptr);
    }

    // Opens a tab of the server, which is in front and connecting.
    int connect(const peers::RdpShadow &server) {
        const int tab = open_tab(server);
        EXPECT_EQ(tab_row(tab).value_or(ConnectionTab{}).status, "connecting");
        return tab;
    }
    bool ended(int tab) { return !tab_row(tab); }

    // A second connection to the pin store file that the process verifies with.
    std::unique_ptr<security::tofu::PinStore> pin_store() {
        const auto data_dir = common::paths::data_dir();
        EXPECT_TRUE(data_dir);
        return data_dir ? security::tofu::PinStore::open(*data_dir / security::tofu::PIN_STORE_FILE_NAME)
                        : nullptr;
    }
};

}  // namespace

TEST_F(TrustEndToEnd, FirstUseAsksTrustAlwaysPinsAChangedCertificateAsksAgainAndDeclineFails) {
    peers::RdpShadow first_server;
    const QString host = QString("127.0.0.1:%1").arg(first_server.port());

    // First connect: the certificate is new, the user ticks the box and connects.
    QString pinned_fingerprint, pinned_subject;
    {
        const int tab = connect(first_server);
        ASSERT_TRUE(pump_until([&] { return prompt_ready() || ended(tab); })) << "no prompt appeared";
        ASSERT_NE(prompt(), nullptr) << "the session ended without asking: "
                                     << ui.window.get_connection_error().toStdString();
        EXPECT_EQ(prompt_text("cert_title"), "Verify certificate");
        EXPECT_TRUE(prompt_text("cert_message").contains("\"" + host + "\""));
        EXPECT_EQ(ui.window.get_cert_prompt_host(), host);
        pinned_fingerprint = ui.window.get_cert_prompt_fingerprint();
        pinned_subject = ui.window.get_cert_prompt_subject();
        EXPECT_FALSE(pinned_fingerprint.isEmpty());
        EXPECT_FALSE(ui.window.get_cert_prompt_trust_always());
        ui.screenshot("trust-prompt-new.png");
        ui.click(ui.find("cert_trust_ta", prompt()));
        ASSERT_TRUE(ui.window.get_cert_prompt_trust_always());
        ui.click(ui.find("cert_connect", prompt()));
        EXPECT_EQ(prompt(), nullptr);
        EXPECT_TRUE(pump_until([&] { return connected(tab) || ended(tab); }));
        ASSERT_TRUE(connected(tab)) << ui.window.get_connection_error().toStdString();
        close_and_wait(tab);
        // FreeRDP keeps its own copy of accepted certificates, so only the store shows the pin.
        auto store = pin_store();
        ASSERT_TRUE(store);
        EXPECT_EQ(store->verify("127.0.0.1", first_server.port(), {pinned_fingerprint.toStdString(), "", ""},
                                [](const security::tofu::CertPrompt &) {
                                    ADD_FAILURE() << "the answer pinned nothing";
                                    return security::tofu::TrustChoice::Decline;
                                }),
                  security::tofu::DECISION_TRUSTED);
    }

    // Second connect: the pin matches, nobody is asked.
    {
        const int tab = connect(first_server);
        bool asked = false;
        EXPECT_TRUE(pump_until([&] {
            asked = asked || ui.window.get_cert_prompt_visible();
            return connected(tab) || ended(tab);
        }));
        EXPECT_FALSE(asked) << "a pinned certificate was asked about again";
        ASSERT_TRUE(connected(tab)) << ui.window.get_connection_error().toStdString();
        close_and_wait(tab);
    }

    // Another server, with a certificate of its own, where the first server's certificate was
    // pinned back when it came from another authority.
    peers::RdpShadow second_server;
    {
        auto store = pin_store();
        ASSERT_TRUE(store);
        EXPECT_EQ(
            store->verify(
                "127.0.0.1", second_server.port(),
                {pinned_fingerprint.toStdString(), pinned_subject.toStdString(), "CN=Earlier Authority"},
                [](const security::tofu::CertPrompt &) { return security::tofu::TrustChoice::TrustAlways; }),
            security::tofu::DECISION_TRUSTED);
    }
    const QString second_host = QString("127.0.0.1:%1").arg(second_server.port());
    const int tab = connect(second_server);
    ASSERT_TRUE(pump_until([&] { return prompt_ready() || ended(tab); }));
    ASSERT_NE(prompt(), nullptr) << "a changed certificate was let through without asking";
    EXPECT_TRUE(ui.window.get_cert_prompt_changed());
    EXPECT_FALSE(ui.window.get_cert_prompt_issuer_matches_previous());
    EXPECT_FALSE(ui.window.get_cert_prompt_trust_always());
    EXPECT_NE(ui.window.get_cert_prompt_fingerprint(), pinned_fingerprint);
    EXPECT_EQ(prompt_text("cert_title"), "Certificate has changed");
    EXPECT_TRUE(prompt_text("cert_message").contains("\"" + second_host + "\""));
    ui.screenshot("trust-prompt-changed.png");
    QTest::keyClick(ui.quick(), Qt::Key_Return);
    ui.settle();
    ASSERT_NE(prompt(), nullptr) << "Return accepted a changed certificate";
    ui.click(ui.find("cert_cancel", prompt()));

    // The declined attempt ends the tab, and the controller itself reports why.
    const QString rejection = "Connection cancelled: the certificate presented by 127.0.0.1 was not trusted.";
    ASSERT_TRUE(pump_until([&] { return ended(tab) && !ui.window.get_connection_error().isEmpty(); }));
    EXPECT_EQ(ui.window.get_active_connection_tab(), -1);
    EXPECT_FALSE(ui.window.get_is_connecting());
    EXPECT_EQ(ui.window.get_connection_error_title(), "Connection failed");
    EXPECT_EQ(ui.window.get_connection_error(), rejection);
    ui.settle();
    QQuickItem *error = loaded("overlay_ConnectionErrorDialog");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(ui.find("err_title", error)->property("text").toString(), "Connection failed");
    EXPECT_EQ(ui.find("err_message", error)->property("text").toString(), rejection);
    ui.screenshot("connection-error.png");

    ui.click(ui.find("err_dismiss", error));
    EXPECT_EQ(ui.window.get_connection_error(), "");
    EXPECT_EQ(ui.window.get_connection_error_title(), "Connection failed");
    EXPECT_EQ(loaded("overlay_ConnectionErrorDialog"), nullptr);
    EXPECT_NE(loaded("view_ServerInspector"), nullptr) << "dismissing returns to the inspector";
}
