/*
 * Checks how the inspector loads and saves VNC entries, with details in the store and passwords
 * both in a local copy and in the keyring. Loads and saves run off the window's thread, and their
 * outcomes arrive only while events are pumped. Several tests use that gap: they hold the store's
 * mutex, lock the file from a second connection, change the selection or stall the keyring, then
 * check what the window shows. Policies are set along the way to see what they change in the form
 * and what they leave in the store.
 */
#include <SQLiteCpp/Database.h>
#include <pthread.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/sessions/vnc/entries.h"
#include "peers/keyring.h"
#include "peers/stored_secrets.h"
#include "security/local_key.h"
#include "security/secrets.h"
#include "vnc_fixture.h"

namespace app_vnc_test {
namespace {

// The controller's add, load and save over the store and the secret service on a private bus.
class VncEntries : public VncController {
protected:
    void SetUp() override {
        // The secret service has to run before the controller is set up, so that the controller
        // finds it.
        peers::process_keyring(peers::Keyring::SecretService::Running);
        VncController::SetUp();
    }
    db::Database &db() { return store_->db; }
    int32_t entry(const std::string &name, int32_t parent = -1, const std::string &protocol = "VNC") {
        return db().add_server_with_protocol(name, parent, protocol).value();
    }
    // Gives no value when the keyring holds nothing for the entry, which the tests tell apart from
    // an empty password.
    std::optional<std::string> keyring_password(int32_t id) {
        return peers::keyring_password(store_->secret_owner(id));
    }
    // Only marks the entry as selected; the test itself has to start the load.
    void select(int id, bool is_folder) {
        window_->set_selected_server_id(id);
        window_->set_selected_is_folder(is_folder);
    }
    // The form's Save: for the entry it holds, loaded first when it holds another.
    void start_save(int id, const QString &port, const QString &password,
                    const QString &security = "Standard") {
        if (window_->get_server_details_id() != id) load(id);
        // The blanks around the address and the user name are there to be trimmed. The last four
        // values are view-only on, shared session off, the colour depth and clipboard off.
        window_->invoke_save_vnc_details(id, " 10.0.0.5 ", port, " bob ", password, security, true, false,
                                         "HighColor", false);
    }
    // A save to its end: the form leaves "saving" once the writer's outcome is shown.
    void save(int id, const QString &port, const QString &password, const QString &security = "Standard") {
        start_save(id, port, password, security);
        EXPECT_TRUE(pump_until([&] { return !window_->get_server_details_saving(); }));
    }
    // Selects `id` and loads it into the inspector, to the end of the load and its password.
    void load(int id) {
        select(id, false);
        window_->invoke_vnc_load_details(id);
        // The details and the password arrive separately, so both have to be waited for; the first
        // alone would let a test read the password field too early.
        EXPECT_TRUE(pump_until([&] {
            return !window_->get_server_details_loading() &&
                   window_->get_server_password_state() != QStringLiteral("reading");
        }));
    }
};

TEST_F(VncEntries, ANewEntryLoadsWithTheDefaults) {
    // These two values are the opposite of the defaults, so a load that left the form alone would
    // be noticed.
    window_->set_vnc_security_mode(QStringLiteral("Standard"));
    window_->set_vnc_view_only(true);
    load(entry("new"));
    EXPECT_EQ(window_->get_selected_protocol(), QStringLiteral("VNC"));
    EXPECT_EQ(window_->get_server_port(), QStringLiteral("5900"));
    EXPECT_EQ(window_->get_vnc_security_mode(), QStringLiteral("TLS"));
    EXPECT_TRUE(window_->get_vnc_shared_session());
    EXPECT_EQ(window_->get_vnc_color_depth(), QStringLiteral("TrueColor"));
    EXPECT_FALSE(window_->get_vnc_view_only());
    EXPECT_EQ(window_->get_server_password(), QString());
}

TEST_F(VncEntries, ALoadWaitsOffTheWindowAndOnlyTheLatestSelectionIsShown) {
    const int32_t first = entry("first");
    const int32_t second = entry("second");
    db::VncDetails details;
    details.ip = "10.0.0.1";
    ASSERT_TRUE(db().update_vnc_details(first, details));
    details.ip = "10.0.0.2";
    ASSERT_TRUE(db().update_vnc_details(second, details));
    {
        // While the test holds the mutex no load can read the store, so both are surely still
        // pending when the second entry is selected.
        std::unique_lock busy(store_->mutex);
        select(first, false);
        window_->invoke_vnc_load_details(first);
        select(second, false);
        window_->invoke_vnc_load_details(second);
        EXPECT_TRUE(window_->get_server_details_loading());
        pump_for(100ms);
        EXPECT_TRUE(window_->get_server_details_loading()) << "the loads wait for the store";
    }
    EXPECT_TRUE(pump_until([&] { return !window_->get_server_details_loading(); }));
    // Leaves time for a late result of the first load, which must not overwrite the second entry's
    // address.
    pump_for(100ms);
    EXPECT_EQ(window_->get_server_ip(), QStringLiteral("10.0.0.2"));

    // A load whose entry is no longer selected when it arrives shows nothing of it.
    window_->invoke_vnc_load_details(first);
    EXPECT_TRUE(pump_until([&] { return !window_->get_server_details_loading(); }));
    pump_for(100ms);
    // The second entry is still selected, so the first one's details are dropped and the form is
    // left empty, holding no entry.
    EXPECT_EQ(window_->get_server_ip(), QString());
    EXPECT_EQ(window_->get_server_details_id(), -1);
}

TEST_F(VncEntries, LoadFollowsThePolicyAndLeavesOtherProtocolsAlone) {
    const int32_t vnc_entry = entry("vnc");
    const int32_t rdp_entry = entry("rdp", -1, "RDP");
    db::VncDetails details;
    details.ip = "10.1.1.1";
    details.port = 5999;
    details.security_mode = "Standard";
    ASSERT_TRUE(db().update_vnc_details(vnc_entry, details));
    // This password goes to the local copy only; the keyring gets its own further down.
    ASSERT_TRUE(db().update_server_password(vnc_entry, "local copy"));

    // Stands for what another entry left in the form; loading the RDP entry has to clear it.
    window_->set_server_ip(QStringLiteral("another entry's"));
    set_policy("forbid_unencrypted = true\nforce_view_only = true");
    load(rdp_entry);
    EXPECT_EQ(window_->get_selected_protocol(), QStringLiteral("RDP"));
    EXPECT_EQ(window_->get_server_ip(), QString()) << "the form never keeps another entry's values";
    EXPECT_EQ(window_->get_server_details_id(), -1) << "the VNC form does not hold an RDP entry";
    EXPECT_TRUE(window_->get_vnc_unencrypted_locked());
    EXPECT_TRUE(window_->get_vnc_view_only_locked());
    EXPECT_FALSE(window_->get_vnc_clipboard_locked());

    load(vnc_entry);
    EXPECT_EQ(window_->get_server_ip(), QStringLiteral("10.1.1.1"));
    EXPECT_EQ(window_->get_server_port(), QStringLiteral("5999"));
    EXPECT_EQ(window_->get_vnc_security_mode(), QStringLiteral("TLS")) << "the policy forbids Standard";
    EXPECT_TRUE(window_->get_vnc_view_only());
    EXPECT_EQ(window_->get_server_password(), QStringLiteral("local copy"));

    // Saved under the revision of the local copy, so neither is newer. The load below then shows
    // the keyring's text, and the different wording tells which copy was used.
    ASSERT_TRUE(security::save_password(store_->secret_owner(vnc_entry), "keyring copy",
                                        db().read_local_password(vnc_entry)->revision));
    set_policy("");
    load(vnc_entry);
    // "Standard" is back once the policy is lifted, so the policy changed only what the form
    // showed and not the stored entry.
    EXPECT_EQ(window_->get_vnc_security_mode(), QStringLiteral("Standard"));
    EXPECT_FALSE(window_->get_vnc_view_only());
    EXPECT_EQ(window_->get_server_password(), QStringLiteral("keyring copy"));
}

TEST_F(VncEntries, SaveStoresTheTrimmedFormAndItsPassword) {
    const int32_t id = entry("vnc");
    select(id, false);
    // A port of 0 is refused before anything is written, which the still empty address below
    // confirms.
    save(id, QStringLiteral("0"), QStringLiteral("pw"));
    EXPECT_EQ(window_->get_save_feedback(), QStringLiteral("VNC port must be a number between 1 and 65535."));
    EXPECT_EQ(db().get_vnc_details(id)->ip, "") << "a refused port writes nothing";

    save(id, QStringLiteral(" +5901 "), QStringLiteral("  s3cret "));
    EXPECT_EQ(window_->get_save_feedback(), QStringLiteral("Saved"));
    EXPECT_TRUE(window_->get_connection_error().isEmpty());
    const db::VncDetails stored = db().get_vnc_details(id).value();
    EXPECT_EQ(stored.ip, "10.0.0.5");
    EXPECT_EQ(stored.port, 5901);
    EXPECT_EQ(stored.username, "bob");
    EXPECT_EQ(stored.security_mode, "Standard");
    EXPECT_EQ(stored.color_depth, "HighColor");
    EXPECT_TRUE(stored.view_only);
    EXPECT_FALSE(stored.shared_session);
    EXPECT_FALSE(stored.enable_clipboard);
    // Saving trims the password, in both copies, unlike a direct connect, which sends it as typed.
    EXPECT_EQ(db().get_server_password(id).value(), "s3cret");
    EXPECT_EQ(keyring_password(id), std::optional<std::string>("s3cret"));

    // An empty port is stored as the default 5900, and an empty password removes the saved one
    // from the local copy and the keyring.
    save(id, QString(), QString());
    EXPECT_EQ(db().get_vnc_details(id)->port, 5900);
    EXPECT_EQ(db().get_server_password(id).value(), "");
    EXPECT_EQ(keyring_password(id), std::nullopt);
}

// A save whose details the store refuses keeps neither them nor its password: the local copy
// and the keyring keep the password saved before, and so does the entry read again. So with a
// usable local key, and without one, where the keyring alone keeps the passwords saved.
TEST_F(VncEntries, ASaveWhoseDetailsFailKeepsNeitherTheDetailsNorThePassword) {
    const std::filesystem::path key = home_.path() / "data" / "quintaris" / security::KEY_FILE_NAME;
    // The run with the usable key must come first, because the changed mode of the key file is not
    // put back.
    for (const bool usable_key : {true, false}) {
        SCOPED_TRACE(usable_key ? "with a local key" : "without a usable local key");
        const int32_t id = entry(usable_key ? "local" : "keyring only");
        // A key file that its group may read is not used, so the local copy stays empty and only
        // the keyring holds the password.
        if (!usable_key) std::filesystem::permissions(key, std::filesystem::perms(0640));
        save(id, QStringLiteral("5901"), QStringLiteral("before"));
        ASSERT_EQ(window_->get_save_feedback(), QStringLiteral("Saved"));
        ASSERT_EQ(db().get_server_password(id).value(), usable_key ? "before" : "");

        // Only updates of the VNC details fail, so a password written on its own would still get
        // through and be caught by the checks below.
        db().connection().exec(
            "CREATE TRIGGER blocked BEFORE UPDATE ON server_vnc BEGIN SELECT RAISE(ABORT, 'blocked by "
            "test'); "
            "END");
        // The list is emptied by hand, so rows could come back only through a refresh after the
        // failed save.
        window_->set_servers({});
        save(id, QStringLiteral("5902"), QStringLiteral("after"));
        EXPECT_EQ(window_->get_save_feedback(), QStringLiteral("Error saving settings"));
        EXPECT_EQ(window_->get_connection_error_title(), QStringLiteral("Could not save"));
        EXPECT_TRUE(window_->get_connection_error().contains(QStringLiteral("blocked by test")))
            << window_->get_connection_error().toStdString();
        EXPECT_TRUE(window_->servers_rows().empty()) << "the tree is not refreshed";
        EXPECT_EQ(db().get_vnc_details(id)->port, 5901);
        EXPECT_EQ(db().get_server_password(id).value(), usable_key ? "before" : "");
        // The list must hold exactly one password: a second one would mean that the refused
        // password stayed behind in the keyring.
        EXPECT_EQ(peers::keyring_passwords(store_->secret_owner(id)), std::vector<std::string>{"before"});
        window_->set_connection_error({});
        // Removed so that the second run can make its first save.
        db().connection().exec("DROP TRIGGER blocked");

        // Emptied so that "before" can come only from the load and not from what the form still
        // showed.
        window_->set_server_password({});
        load(id);
        EXPECT_EQ(window_->get_server_password(), QStringLiteral("before"));
    }
}

TEST_F(VncEntries, ABusyStoreHoldsUpTheSaveNotTheWindow) {
    const int32_t first = entry("first");
    // Loaded before the mutex is taken. Otherwise start_save would load the entry itself and wait
    // for a store that this test is holding.
    load(first);
    {
        std::unique_lock busy(store_->mutex);
        start_save(first, QStringLiteral("5901"), {});
        // The second save is queued while the first still waits; the stored port tells which of
        // them was written last.
        start_save(first, QStringLiteral("5902"), {});
        EXPECT_TRUE(window_->get_server_details_saving());
        pump_for(100ms);
        EXPECT_TRUE(window_->get_server_details_saving()) << "the writer waits for the store";
        EXPECT_TRUE(window_->get_save_feedback().isEmpty());
    }
    EXPECT_TRUE(pump_until([&] { return !window_->get_server_details_saving(); }));
    EXPECT_EQ(window_->get_save_feedback(), QStringLiteral("Saved"));
    EXPECT_EQ(db().get_vnc_details(first)->port, 5902) << "the saves reach the store in their order";
}

// The tree the save shows was read on the writer: a store that another program holds by the time
// the outcome arrives keeps the window waiting for nothing.
TEST_F(VncEntries, TheTreeAfterASaveIsReadOffTheWindow) {
    const int32_t id = entry("vnc");
    load(id);
    // Emptied so that the row found at the end must come from the tree read along with the save.
    window_->set_servers({});
    start_save(id, QStringLiteral("5901"), {});
    // The store's threads run the save; the window's events wait.
    auto saved = std::make_shared<std::atomic<bool>>(false);
    // A marker queued behind the save: it passes through the writer and then the secret queue, so
    // once the flag is set the save has gone through both. The flag is shared with the closures
    // and lives as long as they need it. The loop below sleeps without pumping, so the outcome
    // stays undelivered.
    store_->write([saved](db::SharedStore &shared) { shared.write_secret([saved] { *saved = true; }); });
    while (!*saved) std::this_thread::sleep_for(2ms);
    SQLite::Database other((home_.path() / "data" / "quintaris" / db::STORE_FILE_NAME).string(),
                           SQLite::OPEN_READWRITE);
    // From here any read of the store by the window would meet this lock, so a quick outcome shows
    // that it makes none.
    other.exec("BEGIN EXCLUSIVE");
    const auto shown = std::chrono::steady_clock::now();
    EXPECT_TRUE(pump_until([&] { return !window_->get_server_details_saving(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - shown, 1s) << "the window waited for the store";
    EXPECT_EQ(window_->get_save_feedback(), QStringLiteral("Saved"));
    // The saved entry is listed although the store is still locked, so its row was read before the
    // lock was taken.
    ASSERT_EQ(window_->servers_rows().size(), 1u);
    EXPECT_EQ(window_->servers_rows()[0].id, id);
    other.exec("ROLLBACK");
}

TEST_F(VncEntries, AnOutcomeIsShownOnTheSavedEntryOnly) {
    const int32_t saved = entry("saved");
    const int32_t other = entry("other");
    start_save(saved, QStringLiteral("5901"), {});
    // The selection moves on while the save is still under way, because start_save does not wait
    // for its outcome.
    select(other, false);
    window_->set_save_feedback(QString());
    EXPECT_TRUE(pump_until([&] { return !window_->get_server_details_saving(); }));
    EXPECT_TRUE(window_->get_save_feedback().isEmpty()) << "another entry's form says nothing of it";
    // Dropping the message does not drop the save: the new port is in the store.
    EXPECT_EQ(db().get_vnc_details(saved)->port, 5901);
}

TEST_F(VncEntries, BackFromASessionTheInspectorShowsItsOwnViewOnlyNotTheTabs) {
    const int32_t id = entry("vnc");
    window_->set_selected_protocol(QStringLiteral("VNC"));
    load(id);
    ASSERT_FALSE(window_->get_vnc_view_only());
    // An edit that exists only in the form; coming back from the tab must not reload the entry
    // over it.
    window_->set_server_ip(QStringLiteral("typed, not saved"));
    ScriptedServer server(greeting(64, 64).bytes);
    connect(server.port());
    ASSERT_TRUE(pump_until([&] { return status_is(2000000, "connected"); }));
    // The window has one view-only switch for the tab and the inspector. Turning it on for the tab
    // makes the two differ, so the next check shows whose value is on display.
    window_->invoke_vnc_toggle_view_only();
    ASSERT_TRUE(window_->get_vnc_view_only());

    window_->set_active_connection_tab(-1);  // the tab bar's inspector button
    EXPECT_FALSE(window_->get_vnc_view_only()) << "the stored choice, not the tab's";
    EXPECT_EQ(window_->get_server_ip(), QStringLiteral("typed, not saved"));

    // A switch changed in the form and not saved stays, as the form's other edits do.
    window_->set_vnc_view_only(true);
    window_->invoke_switch_vnc_tab(2000000);
    // Turns the tab's switch off again while the form's is on, the reverse of the first round.
    window_->invoke_vnc_toggle_view_only();
    ASSERT_FALSE(window_->get_vnc_view_only());
    window_->set_active_connection_tab(-1);
    EXPECT_TRUE(window_->get_vnc_view_only());
    // Back to off, so that only the policy set below can turn it on.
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
    // The other entry is selected but not loaded, so going back to the inspector must not apply
    // the policy's lock on its behalf.
    window_->set_selected_server_id(entry("other"));
    window_->set_active_connection_tab(-1);
    EXPECT_FALSE(window_->get_vnc_view_only_locked());
    window_->invoke_close_vnc_tab(2000000);
}

// The names of this process's threads, less the ones named `except`.
std::vector<std::string> threads_but(const std::string &except) {
    // The names are kept with their repeats and sorted, so two lists are equal only when each name
    // occurs equally often, whatever order the system lists the threads in.
    std::vector<std::string> names;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name != except) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A load still waiting on a secret service that does not answer when the window goes is waited
// for, not left to run on: nothing it was given (the store, the log, the loaded libraries) may go
// before it has ended.
TEST_F(VncEntries, ALoadWaitingOnASilentKeyringEndsBeforeTheWindowDoes) {
    load(entry("warm-up"));  // the secret service's client starts its own threads once
    // Taken after the warm-up load, so the threads that the keyring client keeps belong to the
    // baseline.
    const std::vector<std::string> before = threads_but("resumer");
    const int32_t id = entry("slow");
    peers::Keyring &keyring = peers::process_keyring(peers::Keyring::SecretService::Running);
    keyring.stall();
    // Started by hand because load() waits for the password, which cannot arrive while the keyring
    // is stalled.
    select(id, false);
    window_->invoke_vnc_load_details(id);
    pump_for(300ms);
    ASSERT_EQ(window_->get_server_password_state(), QStringLiteral("reading")) << "waits on the keyring";

    // The keyring has to be resumed from another thread, since destroying the window blocks this
    // one until the load has ended. The delay lets the destruction begin while the load is still
    // stuck.
    std::thread resumer([&] {
        pthread_setname_np(pthread_self(), "resumer");
        std::this_thread::sleep_for(700ms);
        keyring.resume();
    });
    window_.reset();
    // Read before the join, right after the window is gone, so a load thread still running would
    // be listed. The helper may be running too, which is why its name is left out of both lists.
    const std::vector<std::string> after = threads_but("resumer");
    resumer.join();
    EXPECT_EQ(after, before) << "a thread of the load outlived the window";
}

}  // namespace
}  // namespace app_vnc_test
