// A site's certificates served one after another on one port, by Xvnc over VeNCrypt X509 (which
// sends its authority's certificate behind its own) and by FreeRDP's shadow server (which sends
// only its own), and asked about through the window: what the prompt calls each one, what it
// offers ticked, and what the answer clicked on it keeps for the next.
#include "peers/env_guard.h"
#include "peers/site_certificates.h"
#include "peers/xvnc.h"
#include "vnc_end_to_end.h"

namespace {

using namespace std::chrono_literals;

enum class Shown { New, Changed, Renewed };

struct Row {
    const char *name;
    const peers::ThrowAwayCa::Leaf &certificate;
    Shown shown;
};

// In the order served: the first is pinned, each renewal is trusted, every other one declined. The
// first is pinned under the authority's certificate of then, which has lapsed since; the authority
// renewed it with the same key and sends the renewed one along from the next on.
std::vector<Row> rows(const peers::SiteCertificates &site) {
    return {{"the first, under the authority's certificate of then", site.first_then, Shown::New},
            {"the first made again under the authority's renewed certificate", site.first, Shown::Renewed},
            {"a forged authority's of the same name", site.forged, Shown::Changed},
            {"another host's", site.other_host, Shown::Changed},
            {"an expired one", site.expired, Shown::Changed},
            {"one not yet valid", site.not_yet_valid, Shown::Changed},
            {"one for clients only", site.client_only, Shown::Changed},
            {"a renewal", site.renewed, Shown::Renewed},
            {"a renewal after a renewal", site.renewed_again, Shown::Renewed},
            {"the first again", site.first, Shown::Changed}};
}

class RenewalEndToEnd : public VncEndToEnd {
protected:
    void SetUp() override {
        VncEndToEnd::SetUp();
        wire_sessions(store_);
    }

    // Checks what the open prompt shows for the row and answers it as the row says: a new
    // certificate ticked and connected, a renewal connected as it comes (ticked), a changed one
    // cancelled. Whether the answer connects.
    bool answer(const Row &row, const char *protocol) {
        const QString quoted = "\"" + ui.window.get_cert_prompt_host() + "\"";
        const bool ticked = ui.window.get_cert_prompt_trust_always();
        switch (row.shown) {
            case Shown::New:
                EXPECT_EQ(prompt_text("cert_title"), "Verify certificate");
                EXPECT_FALSE(ticked);
                ui.click(ui.find("cert_trust_ta", prompt()));
                EXPECT_TRUE(ui.window.get_cert_prompt_trust_always());
                break;
            case Shown::Renewed:
                EXPECT_EQ(prompt_text("cert_title"), "Certificate renewed");
                EXPECT_TRUE(
                    prompt_text("cert_message").startsWith(quoted + " presented a renewed certificate"));
                EXPECT_TRUE(ticked);
                if (row.certificate.certificate == site_.renewed.certificate)
                    ui.screenshot((std::string("trust-prompt-renewed-") + protocol + ".png").c_str());
                break;
            case Shown::Changed:
                EXPECT_EQ(prompt_text("cert_title"), "Certificate has changed");
                EXPECT_TRUE(
                    prompt_text("cert_message").startsWith("The certificate for " + quoted + " has changed"));
                EXPECT_FALSE(ticked) << "offered ticked to pin";
                EXPECT_FALSE(ui.find("cert_check_mark", prompt())->isVisible());
                if (row.certificate.certificate == site_.other_host.certificate)
                    ui.screenshot((std::string("trust-prompt-other-host-") + protocol + ".png").c_str());
                ui.click(ui.find("cert_cancel", prompt()));
                return false;
        }
        ui.click(ui.find("cert_connect", prompt()));
        return true;
    }

    peers::TempDir dir_;
    peers::SiteCertificates site_{dir_.path()};
};

}  // namespace

TEST_F(RenewalEndToEnd, XvncsCertificatesAreRenewalsOnlyWhenTheyVerifyForTheServer) {
    const unsigned short port = peers::free_port();
    ASSERT_GE(new_connection(QStringLiteral("Site"), port, {}, QStringLiteral("TLS")), 0);
    for (const Row &row : rows(site_)) {
        SCOPED_TRACE(row.name);
        peers::XvncOptions options;
        options.security_types = "X509None";
        options.certificate_file = row.certificate.chain;
        options.key_file = row.certificate.key;
        options.port = port;
        peers::Xvnc server(options);
        ASSERT_TRUE(server.failure().empty()) << server.failure();
        const int tab = connect_to_prompt();
        ASSERT_GE(tab, 0);
        const bool connects = answer(row, "vnc");
        EXPECT_EQ(prompt(), nullptr);
        ASSERT_TRUE(pump_until([&] { return vnc_status(tab, connects ? "connected" : "ended"); }, 15s))
            << ui.window.get_vnc_banner().toStdString();
        ui.window.invoke_close_vnc_tab(tab);
    }
}

// The server sends only its own certificate (the first of its file, a chain file too), so the signer
// of the first one comes from the system's store (SSL_CERT_FILE stands for it) while it is pinned,
// and from the pin alone afterwards. The store holds the authority's renewed certificate: the
// lapsed one could not be followed by its renewal here, which never reaches the client.
TEST_F(RenewalEndToEnd, TheShadowServersCertificatesAreRenewalsOnlyWhenTheyVerifyForTheServer) {
    const unsigned short port = peers::free_port();
    const QString rejection = "Connection cancelled: the certificate presented by 127.0.0.1 was not trusted.";
    bool first = true;
    for (const Row &row : rows(site_)) {
        SCOPED_TRACE(row.name);
        EnvGuard system_store;
        if (first) system_store.set("SSL_CERT_FILE", site_.ca.certificate().string());
        first = false;
        const peers::RdpShadow server(
            {.certificate = row.certificate.certificate, .key = row.certificate.key, .port = port});
        const int tab = open_tab(server);
        ASSERT_TRUE(pump_until([&] { return prompt_ready() || !tab_row(tab); }));
        ASSERT_NE(prompt(), nullptr) << "not asked: " << ui.window.get_connection_error().toStdString();
        if (answer(row, "rdp")) {
            ASSERT_TRUE(pump_until([&] { return connected(tab) || !tab_row(tab); }));
            ASSERT_TRUE(connected(tab)) << ui.window.get_connection_error().toStdString();
            close_and_wait(tab);
            continue;
        }
        ASSERT_TRUE(pump_until([&] { return !tab_row(tab) && !ui.window.get_connection_error().isEmpty(); }));
        EXPECT_EQ(ui.window.get_connection_error(), rejection);
        ui.settle();
        QQuickItem *error = loaded("overlay_ConnectionErrorDialog");
        ASSERT_NE(error, nullptr);
        ui.click(ui.find("err_dismiss", error));
    }
}
