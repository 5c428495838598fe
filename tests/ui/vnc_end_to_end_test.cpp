// The VNC tab through the whole window against TigerVNC's Xvnc: a connection made in the sidebar
// connects and shows the served screen, the keyboard and the pointer reach the served display,
// its copied text reaches this computer's clipboard (and nothing goes back), a window resize
// resizes its desktop, and the server's end, refusal and
// certificate reach the user; the inspector saves and connects what was typed in it.
#include <gmock/gmock.h>
#include <QClipboard>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "app/sessions/vnc/session.h"
#include "app/tree/tree.h"
#include "peers/keyring.h"
#include "peers/stored_secrets.h"
#include "peers/xvnc.h"
#include "quick/frame_image_item.h"
#include "security/secrets.h"
#include "vnc_end_to_end.h"

namespace {

using namespace std::chrono_literals;

// What `xev` saw on the served display, one line per key or button event: "KeyPress 0x61",
// "ButtonPress 1 400,300".
class XevLog {
public:
    XevLog(const peers::Xvnc &server, const std::string &geometry) : file_(dir_.path() / "xev.log") {
        process_ = std::make_unique<peers::Process>(
            std::vector<std::string>{"stdbuf", "-oL", "xev", "-geometry", geometry},
            std::map<std::string, std::string>{{"DISPLAY", server.display()}}, file_);
    }
    bool mapped() const { return text().find("MapNotify") != std::string::npos; }

    std::vector<std::string> events() const {
        static const std::regex HEAD(R"(^(KeyPress|KeyRelease|ButtonPress|ButtonRelease) event)");
        static const std::regex ROOT(R"(root:\((-?\d+),(-?\d+)\))");
        static const std::regex KEYSYM(R"(keysym (0x[0-9a-f]+))");
        static const std::regex BUTTON(R"(button (\d+))");
        std::vector<std::string> out;
        std::istringstream lines(text());
        std::string line, kind, root;
        std::smatch m;
        while (std::getline(lines, line)) {
            if (std::regex_search(line, m, HEAD)) {
                kind = m[1];
                continue;
            }
            if (kind.empty()) continue;
            if (std::regex_search(line, m, ROOT)) root = std::string(m[1]) + "," + std::string(m[2]);
            if (std::regex_search(line, m, KEYSYM)) {
                out.push_back(kind + " " + std::string(m[1]));
                kind.clear();
            } else if (std::regex_search(line, m, BUTTON)) {
                out.push_back(kind + " " + std::string(m[1]) + " " + root);
                kind.clear();
            }
        }
        return out;
    }
    bool saw(const std::string &event) const {
        const auto all = events();
        return std::find(all.begin(), all.end(), event) != all.end();
    }

private:
    std::string text() const {
        std::ifstream in(file_);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    peers::TempDir dir_;
    std::filesystem::path file_;
    std::unique_ptr<peers::Process> process_;
};

// What Xvnc wrote to its log, for a failure's message.
std::string server_log(const peers::Xvnc &server) {
    std::string text;
    for (const auto &entry : std::filesystem::directory_iterator(server.dir()))
        if (entry.path().filename().string().rfind("xvnc-", 0) == 0) {
            std::ifstream in(entry.path());
            text += std::string(std::istreambuf_iterator<char>(in), {});
        }
    return text;
}

std::string clipboard_of(const peers::Xvnc &server) {
    std::string out;
    server.run_client({"timeout", "5", "xclip", "-o", "-selection", "clipboard"}, &out);
    return out;
}

TEST_F(VncEndToEnd, ShowsTheServedScreenAndCarriesKeysPointerClipboardAndResizes) {
    peers::XvncOptions options;
    options.geometry = "800x600";
    peers::Xvnc server(options);
    ASSERT_TRUE(server.failure().empty()) << server.failure();
    ASSERT_EQ(server.run_client({"xsetroot", "-solid", "#336699"}), 0);
    XevLog xev(server, "400x300+200+150");
    ASSERT_TRUE(pump_until([&] { return xev.mapped(); }, 10s)) << "xev did not come up";

    new_connection(QStringLiteral("Lab screen"), server.port(), {}, QStringLiteral("Standard"));
    connect_selected();
    const int tab = ui.window.get_active_connection_tab();
    ASSERT_EQ(tab, 2000000) << ui.window.get_connection_error().toStdString();
    EXPECT_EQ(vnc_row(tab)->name, QStringLiteral("Lab screen"));
    ASSERT_TRUE(pump_until([&] {
        return vnc_status(tab, "connected") && !ui.window.get_active_vnc_frame().isNull();
    })) << ui.window.get_vnc_banner().toStdString();
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(ui.find("connecting_overlay", view())->property("active").toBool(), false);

    // The served desktop takes the view's size from the start, with no resize of the window.
    const QSize shown(int(view()->width()), int(view()->height()));
    ASSERT_NE(shown, QSize(800, 600));
    ASSERT_TRUE(pump_until([&] { return ui.window.get_active_vnc_frame().size() == shown; }, 10s))
        << "the desktop is " << ui.window.get_active_vnc_frame().width() << "x"
        << ui.window.get_active_vnc_frame().height() << ", the view " << shown.width() << "x"
        << shown.height();

    // The picture is the served screen.
    const std::vector<uint8_t> served = server.screenshot_rgb();
    ASSERT_EQ(served.size(), size_t(shown.width()) * shown.height() * 3);
    ASSERT_TRUE(pump_until([&] {
        const QImage frame = ui.window.get_active_vnc_frame();
        for (const QPoint p : {QPoint(5, 5), QPoint(400, 300), QPoint(shown.width() - 1, shown.height() - 1),
                               QPoint(201, 151)}) {
            const size_t i = (size_t(p.y()) * shown.width() + p.x()) * 3;
            const QColor got = frame.pixelColor(p);
            if (std::abs(got.red() - served[i]) > 8 || std::abs(got.green() - served[i + 1]) > 8 ||
                std::abs(got.blue() - served[i + 2]) > 8)
                return false;
        }
        return true;
    })) << "the tab shows what `import` sees";
    ui.screenshot("vnc-session-end-to-end.png");

    // A click lands where it was made; the keys go to the window under the pointer.
    const QPoint centre = on_screen(400, 300);
    QTest::mouseClick(ui.quick(), Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_TRUE(pump_until([&] { return xev.saw("ButtonRelease 1 400,300"); }, 10s))
        << "xev saw: " << testing::PrintToString(xev.events());
    EXPECT_TRUE(xev.saw("ButtonPress 1 400,300"));
    ui.key(Qt::Key_A);
    QTest::keyClick(ui.quick(), 'B', Qt::ShiftModifier);
    for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Home, Qt::Key_F5}) ui.key(key);
    ui.window.set_toolbar_pinned(true);
    ui.settle(250);
    ui.click(ui.find("btn-cad", view()));
    ASSERT_TRUE(pump_until([&] { return xev.saw("KeyRelease 0xffe3"); }, 10s))
        << "xev saw: " << testing::PrintToString(xev.events());
    std::vector<std::string> keys;
    for (const std::string &event : xev.events())
        if (event.rfind("Key", 0) == 0) keys.push_back(event);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "KeyPress 0x61", "KeyRelease 0x61", "KeyPress 0xffe1", "KeyPress 0x42",
                        "KeyRelease 0x42", "KeyRelease 0xffe1", "KeyPress 0xff52", "KeyRelease 0xff52",
                        "KeyPress 0xff50", "KeyRelease 0xff50", "KeyPress 0xffc2", "KeyRelease 0xffc2",
                        "KeyPress 0xffe3", "KeyPress 0xffe9", "KeyPress 0xffff", "KeyRelease 0xffff",
                        "KeyRelease 0xffe9", "KeyRelease 0xffe3"}));

    // Text copied on the served display reaches this computer's clipboard; a copy made here stays
    // here: the served display's clipboard keeps its own text, also once a key typed after the
    // copy has arrived.
    QClipboard *clipboard = QGuiApplication::clipboard();
    ASSERT_EQ(server.run_client(
                  {"sh", "-c", "printf 'from the server' | xclip -selection clipboard >/dev/null 2>&1"}),
              0);
    EXPECT_TRUE(pump_until([&] { return clipboard->text() == QStringLiteral("from the server"); }, 10s))
        << clipboard->text().toStdString();
    clipboard->setText(QStringLiteral("from Quintaris"));
    ui.key(Qt::Key_Z);
    ASSERT_TRUE(pump_until([&] { return xev.saw("KeyRelease 0x7a"); }, 10s))
        << "xev saw: " << testing::PrintToString(xev.events());
    EXPECT_EQ(clipboard_of(server), "from the server");

    // A resized window resizes the served desktop to the view.
    const QSize before(int(view()->width()), int(view()->height()));
    ui.quick()->resize(ui.quick()->width() - 100, ui.quick()->height() - 60);
    ui.settle();
    const QSize wanted(int(view()->width()), int(view()->height()));
    ASSERT_EQ(wanted, before - QSize(100, 60));
    EXPECT_TRUE(pump_until([&] { return ui.window.get_active_vnc_frame().size() == wanted; }, 10s))
        << "the desktop is " << ui.window.get_active_vnc_frame().width() << "x"
        << ui.window.get_active_vnc_frame().height() << ", the view " << wanted.width() << "x"
        << wanted.height();
    std::string root;
    server.run_client({"xwininfo", "-root"}, &root);
    EXPECT_NE(root.find("Width: " + std::to_string(wanted.width())), std::string::npos)
        << root << server_log(server);

    // The server's end shows in the tab's banner, the last picture stays. A server killed before it
    // read what the tab last sent resets the connection rather than closing it.
    server.kill();
    ASSERT_TRUE(pump_until([&] { return vnc_status(tab, "ended"); }, 10s));
    EXPECT_THAT(ui.window.get_vnc_banner().toStdString(),
                testing::AnyOf("I/O error: the server closed the connection",
                               "I/O error: Connection reset by peer (os error 104)"));
    ui.settle(50);
    QQuickItem *banner = ui.find("banner_text", view());
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->property("text").toString(), ui.window.get_vnc_banner());
    EXPECT_FALSE(ui.window.get_active_vnc_frame().isNull());
    EXPECT_EQ(ui.window.get_connection_error(), QString());
    ui.window.invoke_close_vnc_tab(tab);
    EXPECT_EQ(ui.window.get_active_connection_tab(), -1);
    EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().join("\n").toStdString();
}

// The window repaints what changes on the served screen, where it changed (the picture is updated
// in place and only the parts of it that changed are painted again), and nothing else.
TEST_F(VncEndToEnd, TheWindowShowsEachChangeOfTheServedScreenWhereItChanged) {
    peers::Xvnc server;
    ASSERT_TRUE(server.failure().empty()) << server.failure();
    ASSERT_EQ(server.run_client({"xsetroot", "-solid", "#336699"}), 0);
    auto xev = std::make_unique<XevLog>(server, "300x200+150+90");
    ASSERT_TRUE(pump_until([&] { return xev->mapped(); }, 10s)) << "xev did not come up";
    new_connection(QStringLiteral("Lab screen"), server.port(), {}, QStringLiteral("Standard"));
    const int tab = connect_at_view_size();
    ASSERT_GE(tab, 0);

    std::vector<uint8_t> served = server.screenshot_rgb();
    std::vector<std::string> wrong;
    EXPECT_TRUE(pump_until([&] { return (wrong = differences(served, 37)).empty(); }, 10s))
        << "the window differs at " << testing::PrintToString(wrong);

    // The window that goes leaves the served screen's colour in its place.
    xev.reset();
    ASSERT_TRUE(pump_until(
        [&] {
            const std::vector<uint8_t> now = server.screenshot_rgb();
            const bool gone = now.size() == served.size() && now != served;
            if (gone) served = now;
            return gone;
        },
        10s));
    EXPECT_TRUE(pump_until([&] { return (wrong = differences(served, 13)).empty(); }, 10s))
        << "the window differs at " << testing::PrintToString(wrong);
    ui.window.invoke_close_vnc_tab(tab);
}

TEST_F(VncEndToEnd, AWrongPasswordShowsTheServersReason) {
    peers::XvncOptions options;
    options.security_types = "VncAuth";
    options.password = "right-one";
    peers::Xvnc server(options);
    ASSERT_TRUE(server.failure().empty()) << server.failure();
    new_connection(QStringLiteral("Locked"), server.port(), QStringLiteral("wrong"),
                   QStringLiteral("Standard"));
    connect_selected();
    const int tab = ui.window.get_active_connection_tab();
    ASSERT_TRUE(pump_until([&] { return vnc_status(tab, "ended"); }, 15s));
    const std::string banner = ui.window.get_vnc_banner().toStdString();
    EXPECT_EQ(banner.rfind("VNC authentication failed: ", 0), 0u) << banner;
    EXPECT_EQ(banner.find("status code"), std::string::npos) << "the server's own reason: " << banner;
    EXPECT_FALSE(ui.window.get_vnc_is_connecting());
    EXPECT_EQ(ui.window.get_connection_error(), QString());

    // The next connect, with the right password, works.
    ui.window.set_server_password(QStringLiteral("right-one"));
    connect_selected();
    const int next = ui.window.get_active_connection_tab();
    EXPECT_EQ(next, tab + 1);
    EXPECT_TRUE(pump_until([&] { return vnc_status(next, "connected"); }, 15s))
        << ui.window.get_vnc_banner().toStdString();
}

TEST_F(VncEndToEnd, X509VncAsksOnceAndPinsTheCertificate) {
    peers::XvncOptions options;
    options.security_types = "X509Vnc";
    options.password = "tls-secret";
    options.certificate = true;
    peers::Xvnc server(options);
    ASSERT_TRUE(server.failure().empty()) << server.failure();
    new_connection(QStringLiteral("Over TLS"), server.port(), QStringLiteral("tls-secret"),
                   QStringLiteral("TLS"));
    const int tab = connect_to_prompt();
    ASSERT_GE(tab, 0);
    EXPECT_EQ(ui.window.get_cert_prompt_host().toStdString(), "127.0.0.1:" + std::to_string(server.port()));
    ui.click(ui.find("cert_trust_ta", prompt()));
    ui.click(ui.find("cert_connect", prompt()));
    ASSERT_TRUE(pump_until([&] { return vnc_status(tab, "connected"); }, 15s))
        << ui.window.get_vnc_banner().toStdString();
    ui.window.invoke_close_vnc_tab(tab);

    connect_selected();
    const int again = ui.window.get_active_connection_tab();
    ASSERT_TRUE(pump_until([&] { return vnc_status(again, "connected") || prompt() != nullptr; }, 15s));
    EXPECT_EQ(prompt(), nullptr) << "the pinned certificate is not asked about again";
    EXPECT_TRUE(vnc_status(again, "connected")) << ui.window.get_vnc_banner().toStdString();
}

// Xvnc restarted with a new key under the same name, as a server that is impersonated would look:
// the prompt calls it a changed certificate and leaves "Always trust" unticked, so one click on
// Connect accepts it for this session only and the next connection asks again.
TEST_F(VncEndToEnd, ANewSelfSignedKeyUnderTheSameNameIsAChangedCertificate) {
    peers::XvncOptions options;
    options.security_types = "X509None";
    options.certificate = true;
    auto server = std::make_unique<peers::Xvnc>(options);
    ASSERT_TRUE(server->failure().empty()) << server->failure();
    new_connection(QStringLiteral("Pinned"), server->port(), {}, QStringLiteral("TLS"));
    int tab = connect_to_prompt();
    ASSERT_GE(tab, 0);
    const QString first_fingerprint = ui.window.get_cert_prompt_fingerprint();
    const QString subject = ui.window.get_cert_prompt_subject();
    EXPECT_EQ(ui.window.get_cert_prompt_issuer(), subject) << "Xvnc's certificate is self-signed";
    ui.click(ui.find("cert_trust_ta", prompt()));
    ui.click(ui.find("cert_connect", prompt()));
    ASSERT_TRUE(pump_until([&] { return vnc_status(tab, "connected"); }, 15s))
        << ui.window.get_vnc_banner().toStdString();
    ui.window.invoke_close_vnc_tab(tab);

    options.port = server->port();
    server.reset();
    server = std::make_unique<peers::Xvnc>(options);
    ASSERT_TRUE(server->failure().empty()) << server->failure();
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        connect_selected();
        tab = ui.window.get_active_connection_tab();
        ASSERT_TRUE(pump_until([&] { return prompt_ready() || vnc_status(tab, "ended"); }, 15s));
        ASSERT_NE(prompt(), nullptr) << "the new key was trusted without asking";
        EXPECT_NE(ui.window.get_cert_prompt_fingerprint(), first_fingerprint);
        EXPECT_EQ(ui.window.get_cert_prompt_subject(), subject);
        EXPECT_EQ(prompt_text("cert_title").toStdString(), "Certificate has changed");
        EXPECT_TRUE(prompt_text("cert_message").contains("has changed since you last connected"));
        EXPECT_FALSE(ui.window.get_cert_prompt_trust_always());
        EXPECT_FALSE(ui.find("cert_check_mark", prompt())->isVisible());
        if (attempt == 1) {
            ui.screenshot("trust-prompt-changed-self-signed.png");
            ui.click(ui.find("cert_cancel", prompt()));
            break;
        }
        ui.click(ui.find("cert_connect", prompt()));
        ASSERT_TRUE(pump_until([&] { return vnc_status(tab, "connected"); }, 15s))
            << ui.window.get_vnc_banner().toStdString();
        ui.window.invoke_close_vnc_tab(tab);
    }
}

TEST_F(VncEndToEnd, ClosingATabWhoseCertificateQuestionIsOpenDeclinesIt) {
    peers::XvncOptions options;
    options.security_types = "X509None";
    options.certificate = true;
    peers::Xvnc server(options);
    ASSERT_TRUE(server.failure().empty()) << server.failure();
    new_connection(QStringLiteral("Unanswered"), server.port(), {}, QStringLiteral("TLS"));
    connect_selected();
    const int tab = ui.window.get_active_connection_tab();
    ASSERT_TRUE(pump_until([&] { return prompt_ready(); }, 15s));
    const auto asked = std::chrono::steady_clock::now();
    ui.window.invoke_close_vnc_tab(tab);
    // Well short of the question's two minutes; the window builds the inspector meanwhile.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s) << "closing never waits for the question";
    EXPECT_TRUE(pump_until([&] { return prompt() == nullptr; }, 5s)) << "the question went with its tab";
    EXPECT_EQ(ui.window.get_connection_error(), QString());
}

// The VNC inspector over the real store and secret service: a connection made in the sidebar and
// filled in through the form's controls is saved as typed (with the clipboard a policy bans
// stored off), Connect opens a tab with what the form shows, and back in the inspector the form
// shows its own view-only value, not the one the tab toggled.
TEST_F(VncEndToEnd, TheInspectorSavesWhatWasTypedAndConnectsWithWhatTheFormShows) {
    peers::process_keyring(peers::Keyring::SecretService::Running);
    wire_sessions(store_);  // the tab bar's Inspector button
    peers::XvncOptions options;
    options.security_types = "VncAuth";
    options.password = "s3cretpw";
    peers::Xvnc server(options);
    ASSERT_TRUE(server.failure().empty()) << server.failure();
    const auto policy = connecting_home().path() / "config" / "quintaris" / "policy.toml";
    std::filesystem::create_directories(policy.parent_path());
    std::ofstream(policy) << "[vnc]\nforbid_clipboard = true\n";
    const std::shared_ptr<void> remove_policy(nullptr, [&](void *) { std::filesystem::remove(policy); });
    ui.quick()->resize(1100, 1000);  // the whole form without scrolling
    ui.settle();

    const int id = ui.new_connection("Lab screen", "VNC");
    ASSERT_GT(id, 0);
    ui.click(ui.tree_row(id));
    ASSERT_TRUE(pump_until([&] { return ui.entry_loaded(); }, 10s));
    QQuickItem *inspector = loaded("view_VncInspector");
    ASSERT_NE(inspector, nullptr);
    const auto field = [&](const char *name) { return ui.find("fi", ui.find(name, inspector)); };
    const auto switch_of = [&](const char *row) { return ui.find("switch", ui.find(row, inspector)); };
    EXPECT_EQ(field("port_field")->property("text").toString(), QStringLiteral("5900"));

    ui.retype(field("host_field"), "127.0.0.1");
    ui.retype(field("port_field"), QString::number(server.port()));
    ui.retype(field("username_field"), "viewer");
    ui.retype(field("password_field"), "s3cretpw");
    ui.click(ui.find("seg_ta", ui.find("segment_1", ui.find("security_mode", inspector))));
    ui.click(ui.find("seg_ta", ui.find("segment_1", ui.find("color_depth", inspector))));
    ui.click(switch_of("shared_row"));
    ui.click(switch_of("clipboard_row"));
    EXPECT_FALSE(switch_of("clipboard_row")->property("checked").toBool()) << "the policy holds it off";
    ui.click(ui.find("save_button", inspector));
    EXPECT_TRUE(pump_until([&] { return !ui.window.get_server_details_saving(); }, 10s));
    EXPECT_EQ(ui.window.get_save_feedback(), QStringLiteral("Saved"));

    db::VncDetails stored;
    {
        std::lock_guard lock(store_->mutex);
        stored = store_->db.get_vnc_details(id).value();
        EXPECT_EQ(store_->db.get_server_password(id).value(), "s3cretpw") << "the local copy";
    }
    EXPECT_EQ(stored.ip, "127.0.0.1");
    EXPECT_EQ(stored.port, server.port());
    EXPECT_EQ(stored.username, "viewer");
    EXPECT_EQ(stored.security_mode, "Standard");
    EXPECT_EQ(stored.color_depth, "HighColor");
    EXPECT_FALSE(stored.view_only);
    EXPECT_FALSE(stored.shared_session);
    EXPECT_FALSE(stored.enable_clipboard);
    EXPECT_EQ(peers::keyring_password(store_->secret_owner(id)), std::optional<std::string>("s3cretpw"));
    for (const auto &file :
         std::filesystem::directory_iterator(connecting_home().path() / "data" / "quintaris")) {
        std::ifstream in(file.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(bytes.find("s3cretpw"), std::string::npos) << "in the clear in " << file.path();
    }

    // A switch changed after the save goes with Connect as the form shows it.
    ui.click(switch_of("view_only_row"));
    ui.screenshot("vnc-inspector-connect-form.png");
    ui.click(ui.find("connect_button", inspector));
    ASSERT_TRUE(pump_until([&] { return ui.window.get_active_connection_tab() != -1; }, 10s))
        << "Connect stores the form first, then connects";
    const int tab = ui.window.get_active_connection_tab();
    ASSERT_EQ(tab, 2000000) << ui.window.get_connection_error().toStdString();
    EXPECT_EQ(vnc_row(tab)->name, QStringLiteral("Lab screen"));
    ASSERT_TRUE(pump_until([&] { return vnc_status(tab, "connected"); }, 15s))
        << ui.window.get_vnc_banner().toStdString();
    ui.window.set_toolbar_pinned(true);
    ui.settle(250);
    EXPECT_TRUE(ui.find("btn-view", view())->property("active").toBool());
    ui.click(ui.find("btn-view", view()));
    EXPECT_FALSE(ui.window.get_vnc_view_only());

    ui.click(ui.find("insp-ta"));
    inspector = loaded("view_VncInspector");
    ASSERT_NE(inspector, nullptr);
    EXPECT_TRUE(switch_of("view_only_row")->property("checked").toBool()) << "the form's, not the tab's";
    EXPECT_EQ(field("host_field")->property("text").toString(), QStringLiteral("127.0.0.1"));
    ui.window.invoke_close_vnc_tab(tab);
    EXPECT_TRUE(ui.warnings().isEmpty()) << ui.warnings().join("\n").toStdString();
}

// What the user typed and connected with is stored by Connect, as by Save: after another entry was
// selected, the entry shows it again, and the store holds it.
TEST_F(VncEndToEnd, ConnectStoresTheFormSoTheEntryShowsItAgain) {
    peers::process_keyring(peers::Keyring::SecretService::Running);
    wire_sessions(store_);  // the inspector comes back when a tree row is chosen
    peers::XvncOptions options;
    options.security_types = "VncAuth";
    options.password = "pr0ven";
    peers::Xvnc server(options);
    ASSERT_TRUE(server.failure().empty()) << server.failure();
    ui.quick()->resize(1100, 1000);
    ui.settle();
    const int other = ui.new_connection("Other screen", "VNC");
    const int id = ui.new_connection("Lab screen", "VNC");
    ASSERT_GT(other, 0);
    ASSERT_GT(id, 0);
    QQuickItem *inspector = loaded("view_VncInspector");
    ASSERT_NE(inspector, nullptr);
    const auto field = [&](const char *name) {
        return ui.find("fi", ui.find(name, loaded("view_VncInspector")));
    };
    ui.retype(field("host_field"), "127.0.0.1");
    ui.retype(field("port_field"), QString::number(server.port()));
    ui.retype(field("username_field"), "viewer");
    ui.retype(field("password_field"), "pr0ven");
    ui.click(ui.find("seg_ta", ui.find("segment_1", ui.find("security_mode", inspector))));
    ui.click(ui.find("connect_button", inspector));
    ASSERT_TRUE(pump_until([&] { return ui.window.get_active_connection_tab() != -1; }, 10s))
        << ui.window.get_connection_error().toStdString();
    const int tab = ui.window.get_active_connection_tab();
    ASSERT_TRUE(pump_until([&] { return vnc_status(tab, "connected"); }, 15s))
        << ui.window.get_vnc_banner().toStdString();

    ui.click(ui.tree_row(other));
    ASSERT_TRUE(pump_until([&] { return ui.entry_loaded() && ui.window.get_server_details_id() == other; }));
    EXPECT_EQ(field("host_field")->property("text").toString(), "");
    ui.click(ui.tree_row(id));
    ASSERT_TRUE(pump_until([&] { return ui.entry_loaded() && ui.window.get_server_details_id() == id; }));
    EXPECT_EQ(field("host_field")->property("text").toString(), "127.0.0.1");
    EXPECT_EQ(field("port_field")->property("text").toString(), QString::number(server.port()));
    EXPECT_EQ(field("username_field")->property("text").toString(), "viewer");
    EXPECT_EQ(field("password_field")->property("text").toString(), "pr0ven");
    EXPECT_EQ(ui.window.get_vnc_security_mode(), "Standard");
    {
        std::lock_guard lock(store_->mutex);
        EXPECT_EQ(store_->db.get_vnc_details(id)->ip, "127.0.0.1");
        EXPECT_EQ(store_->db.get_server_password(id).value(), "pr0ven");
    }
    ui.window.invoke_close_vnc_tab(tab);
}

}  // namespace

// The tab's status icon as the window shows it, connect after connect: Qt Quick's software
// renderer (what the program draws with where there is no GPU) once kept the icon orange now and
// then, while the icon item itself had turned green.
TEST_F(VncEndToEnd, TheTabsStatusIconShowsConnectedOnScreenConnectAfterConnect) {
    peers::Xvnc server;
    ASSERT_TRUE(server.failure().empty()) << server.failure();
    new_connection(QStringLiteral("Desk"), server.port(), {}, QStringLiteral("Standard"));
    // Pixels of the icon's square in the window's own picture (the X window or the backing store)
    // that are green and that are orange.
    auto shown = [&](QQuickItem *icon) {
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(ui.quick()->winId()).toImage();
        const qreal ratio = qreal(screen.width()) / ui.quick()->width();
        const QRect box = QRectF(icon->mapToScene(QPointF()) * ratio, QSizeF(14, 14) * ratio).toAlignedRect();
        std::pair<int, int> green_orange;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = screen.pixelColor(x, y);
                if (c.green() > 150 && c.red() < 120) ++green_orange.first;
                if (c.red() > 200 && c.green() > 100 && c.green() < 190 && c.blue() < 80)
                    ++green_orange.second;
            }
        return green_orange;
    };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        connect_selected();
        const int tab = ui.window.get_active_connection_tab();
        ASSERT_TRUE(pump_until([&] { return vnc_status(tab, "connected"); }, 15s))
            << ui.window.get_vnc_banner().toStdString();
        ui.settle(300);
        QQuickItem *icon = ui.find("status_icon", ui.find("vnc-tab"));
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->property("color").value<QColor>(), QColor("#28c840"));
        const auto [green, orange] = shown(icon);
        EXPECT_GT(green, 20) << "green " << green << ", orange " << orange;
        EXPECT_EQ(orange, 0);
        ui.click(ui.find("vnc-close-ta"));
        ASSERT_TRUE(pump_until([&] { return !vnc_row(tab); }, 5s));
    }
}

// The server's own bytes: a self-signed certificate whose name holds a line separator and, after
// it, a forged "Issuer:" line, and a desktop name with a line separator and piles of accents above
// and below. Each shows on the line that the prompt or the tab gives it.
TEST_F(VncEndToEnd, ServerTextsStayOnTheLinesTheWindowGivesThem) {
    const std::string separator = "\u2028";
    auto times = [](const char *text, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += text;
        return out;
    };
    peers::XvncOptions options;
    options.security_types = "X509None";
    options.certificate = true;
    options.certificate_subject = "/CN=vnc.corp.example" + separator + "Issuer: CN=Corp Root CA, O=Corp IT";
    peers::Xvnc server(options);
    ASSERT_TRUE(server.failure().empty()) << server.failure();
    new_connection(QStringLiteral("Corp"), server.port(), {}, QStringLiteral("TLS"));
    const int tab = connect_to_prompt();
    ASSERT_GE(tab, 0);
    ui.screenshot("trust-prompt-forged-issuer.png");
    // Self-signed: the issuer is the same name.
    const QString name = QStringLiteral("CN=vnc.corp.example Issuer: CN=Corp Root CA, O=Corp IT");
    EXPECT_EQ(ui.window.get_cert_prompt_subject(), name);
    EXPECT_EQ(ui.window.get_cert_prompt_issuer(), name);
    QQuickItem *previous = nullptr;
    for (const char *line : {"cert_subject", "cert_issuer"}) {
        QQuickItem *value = ui.find(QString(line) + "_value", prompt());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->property("text").toString(), name);
        EXPECT_EQ(value->property("lineCount").toInt(), 1) << line;
        QQuickItem *row = ui.find(line, prompt());
        if (previous)
            EXPECT_EQ(row->y(), previous->y() + previous->height() + 4) << "right below the line before";
        previous = row;
    }
    ui.click(ui.find("cert_connect", prompt()));
    ASSERT_TRUE(pump_until([&] { return vnc_status(tab, "connected"); }, 15s))
        << ui.window.get_vnc_banner().toStdString();

    // Xvnc names its desktop to a client that is connected when the name is set.
    const std::string desktop =
        "Lab" + separator + "desk Z" + times("\u0301", 40) + "o" + times("\u0323", 40);
    ASSERT_EQ(server.run_client({"vncconfig", "-set", "desktop=" + desktop}), 0);
    const QString shown =
        QString::fromStdString("Lab desk Z" + times("\u0301", 4) + "o" + times("\u0323", 4));
    ASSERT_TRUE(pump_until([&] { return vnc_row(tab)->name == shown; }, 10s))
        << vnc_row(tab)->name.toStdString();
    ui.settle();
    QQuickItem *title = ui.find("name", ui.find("vnc-tab"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), shown_name(shown));
    EXPECT_EQ(title->property("lineCount").toInt(), 1);
    ui.screenshot("tab-desktop-name.png");
}

// A certificate name whose values are parted by line breaks of every kind: each break shows as one
// space in the prompt, as a line separator does.
TEST_F(VncEndToEnd, EachKindOfLineBreakInACertificateNameShowsAsOneSpace) {
    const struct {
        const char *kind, *byte;
    } breaks[] = {
        {"LF", "\n"}, {"CR", "\r"}, {"VT", "\v"}, {"FF", "\f"}, {"NEL", "\u0085"}, {"LS", "\u2028"},
    };
    peers::XvncOptions options;
    options.security_types = "X509None";
    options.certificate = true;
    options.certificate_subject.clear();
    QString name;
    for (const auto &line_break : breaks) {
        options.certificate_subject += std::string("/OU=") + line_break.kind + line_break.byte + "Corp Root";
        name += QStringLiteral("%1OU=%2 Corp Root").arg(name.isEmpty() ? "" : ", ", line_break.kind);
    }
    peers::Xvnc server(options);
    ASSERT_TRUE(server.failure().empty()) << server.failure();
    new_connection(QStringLiteral("Corp"), server.port(), {}, QStringLiteral("TLS"));
    const int tab = connect_to_prompt();
    ASSERT_GE(tab, 0);
    ui.screenshot("trust-prompt-line-breaks.png");
    EXPECT_EQ(ui.window.get_cert_prompt_subject(), name);
    EXPECT_EQ(ui.window.get_cert_prompt_issuer(), name);
    QQuickItem *subject = ui.find("cert_subject_value", prompt());
    ASSERT_NE(subject, nullptr);
    EXPECT_EQ(subject->property("text").toString(), name);
    ui.click(ui.find("cert_cancel", prompt()));
    EXPECT_TRUE(pump_until([&] { return prompt() == nullptr; }, 5s));
}

namespace {

// The program's window on a real X server, typed at through the server's own keyboard (XTest), so
// that keys come as X sends them: a key held down repeats by X's auto-repeat, each repeat a
// release and a press at one instant. Runs on the X11 platform only (tests/ui/CMakeLists.txt).
class TrustKeysOnX : public VncEndToEnd {
protected:
    void SetUp() override {
        VncEndToEnd::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X server's keyboard";
        ASSERT_EQ(keyboard({"windowfocus", "--sync", std::to_string(ui.quick()->winId())}), 0);
        // X's defaults: a held key repeats after 660 ms, 25 times a second.
        ASSERT_EQ(peers::run({"xset", "r", "on", "r", "rate", "660", "25"}), 0);
    }
    void TearDown() override {
        keyboard({"keyup", "Return", "Escape"});
        peers::run({"xset", "r", "on"});
        VncEndToEnd::TearDown();
    }
    static int keyboard(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return peers::run(args);
    }
    // The prompt stays open, unanswered, for `time`.
    bool stays_open(std::chrono::milliseconds time) {
        return !ui.pump_until([&] { return prompt() == nullptr; }, time);
    }
};

}  // namespace

TEST_F(TrustKeysOnX, AKeyHeldAcrossTheOpeningAnswersNothingUntilLetGoAndPressedAgain) {
    peers::XvncOptions options;
    options.security_types = "X509None";
    options.certificate = true;
    peers::Xvnc server(options);
    ASSERT_TRUE(server.failure().empty()) << server.failure();
    new_connection(QStringLiteral("Typed at"), server.port(), {}, QStringLiteral("TLS"));

    // Return goes down for the session as it connects and stays down while the question shows.
    connect_selected();
    int tab = ui.window.get_active_connection_tab();
    ASSERT_EQ(keyboard({"keydown", "Return"}), 0);
    ASSERT_TRUE(pump_until([&] { return prompt_ready() || vnc_status(tab, "ended"); }, 15s));
    ASSERT_NE(prompt(), nullptr) << ui.window.get_vnc_banner().toStdString();
    EXPECT_TRUE(stays_open(2500ms)) << "X's repeats of a key held since before answered";
    ASSERT_EQ(keyboard({"keyup", "Return"}), 0);
    EXPECT_TRUE(stays_open(300ms)) << "letting go answered";
    // A keystroke begun now answers: Connect, this time only.
    ASSERT_EQ(keyboard({"key", "Return"}), 0);
    EXPECT_TRUE(pump_until([&] { return prompt() == nullptr; }, 5s)) << "a fresh Return did not answer";
    ASSERT_TRUE(pump_until([&] { return vnc_status(tab, "connected"); }, 15s))
        << ui.window.get_vnc_banner().toStdString();
    ui.window.invoke_close_vnc_tab(tab);

    // Escape pressed again every 40 ms without being let go, from before the question shows until
    // well after its first second, with X's auto-repeat off.
    ASSERT_EQ(peers::run({"xset", "r", "off"}), 0);
    connect_selected();
    tab = ui.window.get_active_connection_tab();
    std::vector<std::string> presses = {"xdotool"};
    for (int press = 0; press < 60; ++press)
        presses.insert(presses.end(), {"keydown", "Escape", "sleep", "0.04"});
    peers::Process pressing(presses);
    ASSERT_TRUE(pump_until([&] { return prompt_ready() || vnc_status(tab, "ended"); }, 15s));
    ASSERT_NE(prompt(), nullptr) << ui.window.get_vnc_banner().toStdString();
    EXPECT_TRUE(pump_until([&] { return !pressing.running() || prompt() == nullptr; }, 10s));
    EXPECT_NE(prompt(), nullptr) << "Escape pressed every 40 ms answered";
    ASSERT_EQ(keyboard({"keyup", "Escape"}), 0);
    EXPECT_TRUE(stays_open(300ms)) << "letting go answered";
    ASSERT_EQ(keyboard({"key", "Escape"}), 0);
    EXPECT_TRUE(pump_until([&] { return prompt() == nullptr; }, 5s)) << "a fresh Escape did not answer";
    EXPECT_TRUE(pump_until([&] { return vnc_status(tab, "ended"); }, 15s))
        << "the declined certificate connected";
}
