// The RDP inspector over the real tree, credentials and session controllers, a real store file and
// the secret service: a connection made in the sidebar, filled in through the form's controls and
// started with its Connect button is saved as typed and opens a tab showing the served desktop.
#include "rdp_end_to_end.h"

#include <cstdlib>

#include "app/inspectors/credentials.h"
#include "app/tree/tree.h"
#include "peers/keyring.h"
#include "peers/stored_secrets.h"
#include "security/secrets.h"

namespace db {
// Readable in a failed comparison.
void PrintTo(const RdpDetails &d, std::ostream *out) {
    *out << d.ip << " " << d.port << " " << d.username << " " << d.resolution << " " << d.resolution_scale
         << " clipboard=" << d.enable_clipboard << " audio=" << d.enable_audio
         << " microphone=" << d.enable_microphone << " " << d.security_protocol << " " << d.quality;
}
}  // namespace db

namespace {

// The session's codec may be lossy: a few steps per channel.
bool near(const QColor &got, const QColor &want) {
    return std::abs(got.red() - want.red()) <= 8 && std::abs(got.green() - want.green()) <= 8 &&
           std::abs(got.blue() - want.blue()) <= 8;
}

class InspectorConnectEndToEnd : public RdpEndToEnd {
protected:
    void SetUp() override {
        RdpEndToEnd::SetUp();
        peers::process_keyring(peers::Keyring::SecretService::Running);
        auto opened = db::Database::open();
        ASSERT_TRUE(opened) << opened.error().joined();
        store_ = std::make_shared<db::SharedStore>(std::move(opened).value());
        {
            std::lock_guard lock(store_->mutex);
            ASSERT_TRUE(app::tree::refresh_servers_list(ui.window, store_->db));
        }
        app::tree::wire(ui.window, store_);
        app::credentials::wire(ui.window, store_);
        wire_sessions(store_);
        ui.quick()->resize(1100, 1300);  // the whole form without scrolling
        ui.settle();
    }

    void retype(const char *field, const QString &text) { ui.retype(ui.item("fi", ui.item(field)), text); }
    // Opens a drop-down select and clicks the option with this label.
    void choose(const char *select, const QString &label) {
        ui.click(ui.item(select));
        for (int i = 0;; ++i) {
            QQuickItem *option = ui.find(QString("option_%1").arg(i));
            if (!option) break;
            if (ui.find("label", option)->property("text").toString() == label) return ui.click(option);
        }
        ADD_FAILURE() << select << " offers no " << label.toStdString();
    }

    db::Store store_;
};

}  // namespace

TEST_F(InspectorConnectEndToEnd, ConnectSavesTheFormAndOpensATabShowingTheServedDesktop) {
    peers::RdpShadow server;
    const QString port = QString::number(server.port());
    const QString user = QString::fromStdString(server.options().user);
    const QString password = QString::fromStdString(server.options().password);

    // A new RDP connection from the sidebar, then selected in the tree.
    const int id = ui.new_connection("Shadow box", "RDP");
    ASSERT_GT(id, 0);
    QQuickItem *row = ui.tree_row(id);
    ASSERT_NE(row, nullptr);
    ui.click(row);
    ASSERT_EQ(ui.window.get_selected_server_id(), id);
    EXPECT_EQ(ui.window.get_selected_server_name(), "Shadow box");
    ASSERT_TRUE(pump_until([&] { return ui.entry_loaded(); }, std::chrono::seconds(10)));
    EXPECT_EQ(ui.item("fi", ui.item("port_field"))->property("text").toString(), "3389")
        << "the stored default";

    retype("address_field", "127.0.0.1");
    retype("port_field", port);
    retype("username_field", user);
    retype("password_field", password);
    choose("resolution_select", "1024x768");
    choose("security_select", "NLA");
    ui.screenshot("inspector-connect-form.png");
    ui.click(ui.item("connect_button"));
    // The session starts once the save has reached the store.
    ASSERT_TRUE(pump_until([&] {
        return ui.window.get_active_connection_tab() > 0 || !ui.window.get_connection_error().isEmpty();
    }));

    // The form went to the store first, as typed, and the password to both of its places.
    db::RdpDetails expected;
    expected.ip = "127.0.0.1";
    expected.port = port.toStdString();
    expected.username = user.toStdString();
    expected.resolution = "1024x768";
    expected.security_protocol = "NLA";
    {
        std::lock_guard lock(store_->mutex);
        EXPECT_EQ(store_->db.get_server_details(id), expected);
        const auto local = store_->db.get_server_password(id);
        ASSERT_TRUE(local);
        EXPECT_EQ(*local, password.toStdString());
    }
    const auto kept = peers::keyring_password(store_->secret_owner(id));
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, password.toStdString());
    EXPECT_EQ(ui.window.get_server_password_storage(), "Saved in OS Keyring & Local Fallback");

    // A tab for the connection, in front, which the certificate question holds up until answered.
    const int tab = ui.window.get_active_connection_tab();
    ASSERT_GT(tab, 0) << ui.window.get_connection_error().toStdString();
    EXPECT_EQ(tab_row(tab).value_or(ConnectionTab{}).name, "Shadow box");
    ASSERT_TRUE(connect_through_prompt(tab));

    // What the server paints reaches the screen.
    QQuickItem *view = loaded("view_RdpSessionView");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(loaded("view_ServerInspector"), nullptr);
    QQuickItem *frame = ui.item("frame", view);
    ASSERT_TRUE(server.set_background("#3366cc"));
    const QPoint centre = ui.centre_of(frame);
    EXPECT_TRUE(pump_until(
        [&] {
            return frame->property("image").value<QImage>().size() == QSize(1024, 768) &&
                   near(ui.grab().pixelColor(centre), QColor("#3366cc"));
        },
        std::chrono::seconds(15)))
        << "the view shows " << ui.grab().pixelColor(centre).name().toStdString();
    EXPECT_FALSE(ui.item("connecting_overlay", view)->property("active").toBool());
    ui.screenshot("inspector-connect-session.png");

    // Closing the tab brings the inspector back with the form as it was.
    close_and_wait(tab);
    ui.settle();
    EXPECT_EQ(ui.item("fi", ui.item("address_field"))->property("text").toString(), "127.0.0.1");
}
