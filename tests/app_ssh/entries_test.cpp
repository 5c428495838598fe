/*
 * Drives the SSH inspector through the window's own callbacks (load, save, connect, browse) and
 * checks the outcome on both sides: the properties the window shows and the row in the store. Work
 * on the store finishes later than the callback that started it, so the helpers pump events until
 * a window property tells that it is done. A save goes with the entry the form holds, hence a load
 * has to come to its end before it. Tests prepare rows directly in the database and then load
 * them, which keeps the form's state separate from what is stored.
 */
#include <SQLiteCpp/Database.h>

#include "peers/store_writes.h"
#include "ssh_tab_fixture.h"

namespace app::sessions::ssh {
namespace {

class SshEntries : public SshTabTest {
protected:
    db::Database &db() { return store_->db; }
    int32_t add(const std::string &name, int32_t parent = -1, const std::string &protocol = "SSH") {
        return db().add_server_with_protocol(name, parent, protocol).value();
    }
    void select(int id, bool is_folder) {
        window_->set_selected_server_id(id);
        window_->set_selected_is_folder(is_folder);
    }
    // Selects `id` and loads it into the inspector, to the end of the load.
    void load(int id) {
        select(id, false);
        // The wait below relies on the loading flag being up when this call returns; otherwise it
        // could end before the load has begun.
        window_->invoke_ssh_load_details(id);
        EXPECT_TRUE(pump_until([&] { return !window_->get_server_details_loading(); }));
    }
    // The form's Save: for the entry it holds, loaded first when it holds another.
    void save(int id, const QString &port, const QString &keepalive, const QString &key = {},
              const QString &jump = {}, bool agent = false) {
        // Saving the same entry repeatedly does not reload it. After a failed load the form holds
        // -1, so the entry is loaded again here.
        if (window_->get_server_details_id() != id) load(id);
        // Either text ends the wait below, so a "Saved" left from an earlier save would end it
        // before this one is done.
        window_->set_save_feedback({});
        window_->set_connection_error({});
        window_->invoke_save_ssh_details(id, QStringLiteral(" host.example "), port, QStringLiteral("alice"),
                                         key, jump, keepalive, agent);
        // The save runs on the store's writer thread and posts its outcome.
        pump_until([&] {
            // A timeout is not reported here: both texts then stay empty, and the caller's check
            // of the outcome fails.
            return !window_->get_save_feedback().isEmpty() || !window_->get_connection_error().isEmpty();
        });
    }
};

TEST_F(SshEntries, LoadingFillsTheInspectorAndHonoursTheAgentPolicy) {
    const int32_t id = add("db");
    ASSERT_TRUE(db().update_ssh_details(id, {"10.0.0.5", 2222, "bob", "/k/id", "", 45, true}));
    window_->set_save_feedback(QStringLiteral("old"));
    load(id);
    EXPECT_EQ(window_->get_server_ip(), "10.0.0.5");
    EXPECT_EQ(window_->get_server_port(), "2222");
    EXPECT_EQ(window_->get_server_username(), "bob");
    EXPECT_EQ(window_->get_save_feedback(), "");
    EXPECT_TRUE(window_->get_ssh_use_custom_key());
    EXPECT_FALSE(window_->get_ssh_use_jump_host());
    EXPECT_EQ(window_->get_ssh_identity_file(), "/k/id");
    EXPECT_EQ(window_->get_ssh_keepalive(), "45");
    EXPECT_TRUE(window_->get_ssh_forward_agent());
    EXPECT_FALSE(window_->get_ssh_agent_forwarding_locked());

    // The window stays wired while the policy appears, so the next load has to pick it up. The row
    // still stores forwarding as on; the form must show it off and locked.
    write_policy("[ssh]\nforbid_agent_forwarding = true\n");
    // A key path of nothing but spaces does not count as a custom key, yet the field shows the
    // stored text unchanged.
    ASSERT_TRUE(db().update_ssh_details(id, {"10.0.0.5", 2222, "bob", "   ", " ", 45, true}));
    load(id);
    EXPECT_TRUE(window_->get_ssh_agent_forwarding_locked());
    EXPECT_FALSE(window_->get_ssh_forward_agent());
    EXPECT_FALSE(window_->get_ssh_use_custom_key());
    EXPECT_EQ(window_->get_ssh_identity_file(), "   ");
}

TEST_F(SshEntries, AnEntryOfAnotherProtocolGoesToItsOwnInspector) {
    const int32_t rdp = add("desktop", -1, "RDP");
    int rdp_loads = 0;
    // Adds 1 for this id and 0 for another. The handler fills in nothing, so the empty address
    // checked below comes from clearing the form.
    window_->on_load_server_details([&](int id) { rdp_loads += id == rdp; });
    window_->set_server_ip(QStringLiteral("another entry's"));
    load(rdp);
    EXPECT_EQ(window_->get_selected_protocol(), "RDP");
    EXPECT_EQ(rdp_loads, 1);
    EXPECT_EQ(window_->get_server_ip(), "") << "the form never keeps another entry's values";
    EXPECT_EQ(window_->get_server_details_id(), -1);
}

// Selected while another program holds the store, an SSH entry is never shown with the values of
// the entry selected before it, nor saved or connected with them; it loads once asked again.
TEST_F(SshEntries, AnEntryTheStoreCannotGiveIsNeverShownWithAnotherEntrysValues) {
    const int32_t id = add("db");
    ASSERT_TRUE(db().update_ssh_details(id, {"10.0.0.5", 2222, "bob", "", "", 30, false}));
    window_->set_server_ip(QStringLiteral("127.0.0.2"));
    window_->set_server_port(QStringLiteral("3390"));
    window_->set_server_username(QStringLiteral("rdp-user"));
    window_->set_selected_protocol(QStringLiteral("SSH"));

    // SQLite locks between connections, so a second one in this process stands in for another
    // program. EXCLUSIVE takes the lock at once, where a plain BEGIN would wait for the first
    // statement that needs it.
    SQLite::Database other(db().connection().getFilename(), SQLite::OPEN_READWRITE);
    other.exec("BEGIN EXCLUSIVE");
    select(id, false);
    window_->invoke_ssh_load_details(id);
    // Checked before events are pumped: the old values must be gone when the call returns, not
    // only once the load has failed.
    EXPECT_EQ(window_->get_server_ip(), "");
    EXPECT_EQ(window_->get_server_port(), "22");
    EXPECT_EQ(window_->get_server_username(), "");
    ASSERT_TRUE(pump_until([&] { return !window_->get_server_details_loading(); }));
    EXPECT_EQ(window_->get_server_details_error(), "The connection store is locked by another program.");
    EXPECT_EQ(window_->get_server_details_id(), -1);
    EXPECT_EQ(window_->get_selected_protocol(), "SSH") << "an unread entry is no RDP entry";
    EXPECT_EQ(window_->get_server_ip(), "");

    const QString rdp_values[] = {QStringLiteral("127.0.0.2"), QStringLiteral("3390"),
                                  QStringLiteral("rdp-user")};
    // The old values are passed in directly, past the cleared form, so the refusal has to come
    // from the handlers themselves.
    window_->invoke_save_ssh_details(id, rdp_values[0], rdp_values[1], rdp_values[2], {}, {}, "30", false);
    window_->invoke_connect_ssh(id, rdp_values[0], rdp_values[1], rdp_values[2], {}, {}, "30", false);
    // The lock goes before the writer is drained: a save queued by mistake could then succeed, and
    // the address read below would reveal it.
    other.exec("ROLLBACK");
    ASSERT_TRUE(peers::finish_store_writes(*store_));
    EXPECT_EQ(db().get_ssh_details(id)->ip, "10.0.0.5");
    EXPECT_TRUE(window_->ssh_tabs_rows().empty()) << "nothing connects for an unread entry";

    load(id);
    EXPECT_EQ(window_->get_server_details_error(), "");
    EXPECT_EQ(window_->get_server_ip(), "10.0.0.5");
    EXPECT_EQ(window_->get_server_port(), "2222");
}

TEST_F(SshEntries, SavingStoresTheParsedFormByOneNumberRule) {
    const int32_t id = add("db");
    struct Case {
        QString port, keepalive;
        std::uint16_t port_stored;
        std::uint32_t keepalive_stored;
    };
    // The cases overwrite one row in turn. "abc" after a stored 2222 gives 22, so a bad port falls
    // back to the default and does not keep the old value. "2222.0" is no whole number and gives
    // 22 too, while " +2200 " is accepted as 2200. A bad keep-alive becomes 0, and 7200 is capped
    // at 3600.
    for (const Case &c : {Case{"2222", "15", 2222, 15}, Case{"abc", "x", 22, 0}, Case{"2222.0", "0", 22, 0},
                          Case{" +2200 ", "7200", 2200, 3600}}) {
        // Saving trims the key path, unlike loading, which shows stored spaces as they are.
        save(id, c.port, c.keepalive, QStringLiteral(" /k/id "), QStringLiteral("j:2"), true);
        EXPECT_EQ(window_->get_save_feedback(), QString::fromUtf8("Saved \u2713"))
            << window_->get_connection_error().toStdString();
        const auto stored = db().get_ssh_details(id).value();
        EXPECT_EQ(stored.port, c.port_stored) << c.port.toStdString();
        EXPECT_EQ(stored.keepalive_secs, c.keepalive_stored) << c.keepalive.toStdString();
        EXPECT_EQ(stored.ip, "host.example");
        EXPECT_EQ(stored.identity_file, "/k/id");
        EXPECT_EQ(stored.jump_host, "j:2");
        EXPECT_TRUE(stored.forward_agent);
    }
}

TEST_F(SshEntries, AFailedSaveShowsTheErrorDialogWithItsCause) {
    const int32_t id = add("db");
    // The trigger fires on updates alone, so the entry can still be read and only the write of the
    // save fails.
    db().connection().exec(
        "CREATE TRIGGER blocked BEFORE UPDATE ON servers BEGIN SELECT RAISE(ABORT, 'blocked by test'); END");
    save(id, QStringLiteral("22"), QStringLiteral("30"));
    EXPECT_EQ(window_->get_save_feedback(), "");
    EXPECT_EQ(window_->get_connection_error_title(), "Could not save");
    // Only the beginning is compared; the cause follows the blank line.
    EXPECT_TRUE(window_->get_connection_error().startsWith(
        "Could not save the connection settings. Please try again.\n\n"));
}

TEST_F(SshEntries, TheKeyFilePickerStartsInDotSshAndFillsTheField) {
    window_->set_ssh_use_custom_key(false);
    window_->invoke_browse_identity_file();
    EXPECT_EQ(picker_->last_title, "Select SSH identity (private key) file");
    EXPECT_EQ(picker_->last_start, home_.home() / ".ssh");
    // The scripted picker merely keeps the callback, so calling it here plays the user's choice.
    picker_->pending(home_.home() / ".ssh" / "id_ed25519");
    EXPECT_EQ(window_->get_ssh_identity_file(),
              QString::fromStdString((home_.home() / ".ssh" / "id_ed25519").string()));
    // Choosing a file fills the path but leaves the custom-key switch as it was.
    EXPECT_FALSE(window_->get_ssh_use_custom_key());

    window_->set_ssh_identity_file(QStringLiteral("kept"));
    window_->invoke_browse_identity_file();
    // No path means the picker was cancelled, which must not empty the field.
    picker_->pending(std::nullopt);
    EXPECT_EQ(window_->get_ssh_identity_file(), "kept");

    // Without the folder, the picker must get no start folder at all, not a path that does not
    // exist.
    std::filesystem::remove_all(home_.home() / ".ssh");
    window_->invoke_browse_identity_file();
    EXPECT_EQ(picker_->last_start, std::nullopt);
}

}  // namespace
}  // namespace app::sessions::ssh
