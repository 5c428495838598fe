#include <SQLiteCpp/Database.h>

#include "app/sessions/vnc/vnc_entries.h"
#include "peers/keyring.h"
#include "security/secrets.h"
#include "vnc_fixture.h"

namespace app_vnc_test {
namespace {

// The controller's add, load and save over the store and the secret service on a private bus.
class VncEntries : public VncController {
protected:
    void SetUp() override {
        peers::process_keyring(peers::Keyring::SecretService::Running);
        VncController::SetUp();
    }
    db::Database &db() { return store_->db; }
    int32_t entry(const std::string &name, int32_t parent = -1, const std::string &protocol = "VNC") {
        const int32_t id = db().add_server_with_protocol(name, parent, protocol).value();
        security::delete_password(id);  // the keyring outlives each test
        return id;
    }
    void select(int id, bool is_folder) {
        window_->set_selected_server_id(id);
        window_->set_selected_is_folder(is_folder);
    }
    void save(int id, const QString &port, const QString &password, const QString &security = "Standard") {
        window_->invoke_save_vnc_details(id, " 10.0.0.5 ", port, " bob ", password, security, true, false,
                                         "HighColor", false);
    }
    int32_t parent_of(int32_t id) { return db().get_parent_id(id).value(); }
};

TEST_F(VncEntries, AddsBesideTheSelectionAndShowsTheNewEntry) {
    const int32_t folder = db().add_folder("Lab", -1).value();
    ASSERT_TRUE(db().set_folder_expanded(folder, false));
    const int32_t inside = entry("inside", folder);
    const auto expanded = [&] {
        const auto nodes = db().get_all_nodes().value();
        return std::any_of(nodes.begin(), nodes.end(),
                           [&](const db::NodeRecord &node) { return node.id == folder && node.is_expanded; });
    };

    window_->invoke_add_vnc_server(QStringLiteral("   "));
    EXPECT_EQ(db().get_all_nodes()->size(), 2u) << "a blank name adds nothing";

    select(-1, false);
    window_->invoke_add_vnc_server(QStringLiteral(" top "));
    const int32_t top = window_->get_selected_server_id();
    EXPECT_EQ(parent_of(top), -1);
    EXPECT_EQ(window_->get_selected_server_name(), QStringLiteral("top"));

    select(folder, true);
    window_->invoke_add_vnc_server(QStringLiteral("in folder"));
    EXPECT_EQ(parent_of(window_->get_selected_server_id()), folder);
    EXPECT_TRUE(expanded()) << "the folder opens to show its new entry";

    select(inside, false);
    window_->set_active_connection_tab(2000005);
    window_->set_vnc_security_mode(QStringLiteral("Standard"));
    window_->invoke_add_vnc_server(QStringLiteral("beside"));
    const int32_t beside = window_->get_selected_server_id();
    EXPECT_EQ(parent_of(beside), folder);
    EXPECT_FALSE(window_->get_selected_is_folder());
    EXPECT_EQ(window_->get_selected_protocol(), QStringLiteral("VNC"));
    EXPECT_EQ(window_->get_active_connection_tab(), -1);
    EXPECT_EQ(window_->get_server_port(), QStringLiteral("5900"));
    EXPECT_EQ(window_->get_vnc_security_mode(), QStringLiteral("TLS"));
    EXPECT_TRUE(window_->get_vnc_shared_session());
    EXPECT_EQ(window_->get_vnc_color_depth(), QStringLiteral("TrueColor"));
    EXPECT_FALSE(window_->get_vnc_view_only());
    const auto &rows = window_->servers_rows();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const ServerNode &r) { return r.id == beside; }));
}

TEST_F(VncEntries, LoadFollowsThePolicyAndLeavesOtherProtocolsAlone) {
    const int32_t vnc_entry = entry("vnc");
    const int32_t rdp_entry = entry("rdp", -1, "RDP");
    db::VncDetails details;
    details.ip = "10.1.1.1";
    details.port = 5999;
    details.security_mode = "Standard";
    ASSERT_TRUE(db().update_vnc_details(vnc_entry, details));
    ASSERT_TRUE(db().update_server_password(vnc_entry, "local copy"));

    window_->set_server_ip(QStringLiteral("untouched"));
    set_policy("forbid_unencrypted = true\nforce_view_only = true");
    window_->invoke_vnc_load_details(rdp_entry);
    EXPECT_EQ(window_->get_selected_protocol(), QStringLiteral("RDP"));
    EXPECT_EQ(window_->get_server_ip(), QStringLiteral("untouched"));
    EXPECT_TRUE(window_->get_vnc_unencrypted_locked());
    EXPECT_TRUE(window_->get_vnc_view_only_locked());
    EXPECT_FALSE(window_->get_vnc_clipboard_locked());

    window_->invoke_vnc_load_details(vnc_entry);
    EXPECT_EQ(window_->get_server_ip(), QStringLiteral("10.1.1.1"));
    EXPECT_EQ(window_->get_server_port(), QStringLiteral("5999"));
    EXPECT_EQ(window_->get_vnc_security_mode(), QStringLiteral("TLS")) << "the policy forbids Standard";
    EXPECT_TRUE(window_->get_vnc_view_only());
    EXPECT_EQ(window_->get_server_password(), QStringLiteral("local copy"));

    ASSERT_TRUE(security::save_password(vnc_entry, "keyring copy"));
    set_policy("");
    window_->invoke_vnc_load_details(vnc_entry);
    EXPECT_EQ(window_->get_vnc_security_mode(), QStringLiteral("Standard"));
    EXPECT_FALSE(window_->get_vnc_view_only());
    EXPECT_EQ(window_->get_server_password(), QStringLiteral("keyring copy"));
}

TEST_F(VncEntries, SaveStoresTheTrimmedFormAndItsPassword) {
    const int32_t id = entry("vnc");
    save(id, QStringLiteral("0"), QStringLiteral("pw"));
    EXPECT_EQ(window_->get_save_feedback(), QStringLiteral("VNC port must be a number between 1 and 65535."));
    EXPECT_EQ(db().get_vnc_details(id)->ip, "") << "a refused port writes nothing";

    save(id, QStringLiteral(" +5901 "), QStringLiteral("  s3cret "));
    EXPECT_EQ(window_->get_save_feedback(), QStringLiteral("Saved"));
    const db::VncDetails stored = db().get_vnc_details(id).value();
    EXPECT_EQ(stored.ip, "10.0.0.5");
    EXPECT_EQ(stored.port, 5901);
    EXPECT_EQ(stored.username, "bob");
    EXPECT_EQ(stored.security_mode, "Standard");
    EXPECT_EQ(stored.color_depth, "HighColor");
    EXPECT_TRUE(stored.view_only);
    EXPECT_FALSE(stored.shared_session);
    EXPECT_FALSE(stored.enable_clipboard);
    EXPECT_EQ(db().get_server_password(id).value(), "s3cret");
    EXPECT_EQ(security::get_password(id).value(), std::optional<std::string>("s3cret"));

    save(id, QString(), QString());
    EXPECT_EQ(db().get_vnc_details(id)->port, 5900);
    EXPECT_EQ(db().get_server_password(id).value(), "");
    EXPECT_EQ(security::get_password(id).value(), std::nullopt);
}

TEST_F(VncEntries, ASaveWhoseDetailsFailReportsAnErrorButKeepsThePassword) {
    const int32_t id = entry("vnc");
    db().connection().exec(
        "CREATE TRIGGER blocked BEFORE UPDATE ON servers BEGIN SELECT RAISE(ABORT, 'blocked by test'); END");
    window_->set_servers({});
    save(id, QStringLiteral("5900"), QStringLiteral("kept"));
    EXPECT_EQ(window_->get_save_feedback(), QStringLiteral("Error saving settings"));
    EXPECT_EQ(security::get_password(id).value(), std::optional<std::string>("kept"));
    EXPECT_TRUE(window_->servers_rows().empty()) << "the tree is not refreshed";
}

TEST_F(VncEntries, BackFromASessionTheInspectorShowsItsOwnViewOnlyNotTheTabs) {
    const int32_t id = entry("vnc");
    window_->set_selected_server_id(id);
    window_->set_selected_protocol(QStringLiteral("VNC"));
    window_->invoke_vnc_load_details(id);
    ASSERT_FALSE(window_->get_vnc_view_only());
    window_->set_server_ip(QStringLiteral("typed, not saved"));
    ScriptedServer server(greeting(64, 64).bytes);
    connect(server.port());
    ASSERT_TRUE(pump_until([&] { return status_is(2000000, "connected"); }));
    window_->invoke_vnc_toggle_view_only();
    ASSERT_TRUE(window_->get_vnc_view_only());

    window_->set_active_connection_tab(-1);  // the tab bar's inspector button
    EXPECT_FALSE(window_->get_vnc_view_only()) << "the stored choice, not the tab's";
    EXPECT_EQ(window_->get_server_ip(), QStringLiteral("typed, not saved"));

    // A switch changed in the form and not saved stays, as the form's other edits do.
    window_->set_vnc_view_only(true);
    window_->invoke_switch_vnc_tab(2000000);
    window_->invoke_vnc_toggle_view_only();
    ASSERT_FALSE(window_->get_vnc_view_only());
    window_->set_active_connection_tab(-1);
    EXPECT_TRUE(window_->get_vnc_view_only());
    window_->set_vnc_view_only(false);

    // The tab keeps its own lock; the inspector takes the policy of the moment.
    set_policy("force_view_only = true");
    window_->invoke_switch_vnc_tab(2000000);
    EXPECT_FALSE(window_->get_vnc_view_only_locked()) << "the tab opened before the policy";
    window_->set_active_connection_tab(-1);
    EXPECT_TRUE(window_->get_vnc_view_only());
    EXPECT_TRUE(window_->get_vnc_view_only_locked());

    // An inspector of another entry is left to its own load.
    window_->invoke_switch_vnc_tab(2000000);
    window_->set_selected_server_id(entry("other"));
    window_->set_active_connection_tab(-1);
    EXPECT_FALSE(window_->get_vnc_view_only_locked());
    window_->invoke_close_vnc_tab(2000000);
}

}  // namespace
}  // namespace app_vnc_test
