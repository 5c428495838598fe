/*
 * Drives the server details form the way the window does: a test sets MainWindow properties,
 * invokes callbacks, pumps the event loop until the outcome shows, then checks the store and the
 * keyring directly. Loads and saves finish on worker threads, so their results may be checked only
 * after pump_until or finish_store_writes. A load resets the form, then fills in the settings,
 * then the password; a save is accepted only for the entry the form holds. The data directory
 * comes from the environment, which therefore has to be set before the store is opened.
 */
#include "app/inspectors/credentials.h"
#include "app/inspectors/inspector_load.h"
#include "app/tree/tree.h"
#include "common/sqlite_file.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "db/storage_label.h"
#include "peers/core_application.h"
#include "peers/event_pump.h"
#include "peers/keyring.h"
#include "peers/process.h"
#include "peers/store_writes.h"
#include "peers/stored_secrets.h"
#include "peers/tmpfs.h"
#include "security/local_cipher.h"
#include "security/local_key.h"
#include "security/secrets.h"
#include "window/main_window.h"

namespace {

namespace fs = std::filesystem;

// Answers the folder chooser with a prepared folder (std::nullopt: the user cancels).
class ScriptedPicker : public app::FolderPicker {
public:
    std::optional<fs::path> next;
    QString title;
    fs::path start;
    int asked = 0;
    // Answers before it returns, so once invoke_browse_folder is back the title and start folder
    // are recorded and the choice is made; what the controller does with the chosen folder may
    // still be under way.
    void choose(MainWindow &, const QString &t, const fs::path &from, Answer answer) override {
        title = t;
        start = from;
        ++asked;
        answer(next);
    }
};

// The controller over a real store file in a private data directory and the secret service on
// a private bus.
class Credentials : public testing::Test {
protected:
    static void SetUpTestSuite() { peers::ensure_core_application(); }

    void SetUp() override {
        peers::process_keyring(peers::Keyring::SecretService::Running);
        fs::create_directories(dir_.path() / "home");
        fs::create_directories(dir_.path() / "config");
        ::setenv("HOME", (dir_.path() / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
        // Opened only after XDG_DATA_HOME points into dir_; any earlier and it would be the store
        // of whoever runs the tests.
        auto opened = db::Database::open();
        ASSERT_TRUE(opened.ok()) << opened.error().joined();
        store_ = std::make_shared<db::SharedStore>(std::move(opened).value());
        // The first entry of a fresh store. ANewEntryNeverStartsWithAnotherStoresPassword relies
        // on another fresh store handing out this same id.
        first_ = add_server("first");
        second_ = add_server("second");
        picker_ = std::make_shared<ScriptedPicker>();
        app::credentials::wire(window_, store_, picker_);
    }

    int32_t add_server(const std::string &name) { return store_->db.add_server(name, -1).value(); }
    // Reads the keyring directly, past the form and its labels. The owner is made by the store
    // from the entry's id, so the same id in another store names another secret; std::nullopt
    // means none is kept.
    std::optional<std::string> keyring_password(int32_t id) {
        return peers::keyring_password(store_->secret_owner(id));
    }
    static peers::Keyring &keyring() {
        return peers::process_keyring(peers::Keyring::SecretService::Running);
    }
    // The store file as another program opens it.
    fs::path store_file() const { return dir_.path() / "quintaris" / db::STORE_FILE_NAME; }

    // A load or save reads the store and the secret service on a worker thread: seconds under
    // ThreadSanitizer on a busy machine.
    template <class F>
    bool pump_until(F done) {
        return peers::pump_until(std::move(done), std::chrono::seconds(30));
    }
    // Lets every posted worker result arrive.
    void drain() {
        // At least 100 ms of event handling (50 rounds of 2 ms). For tests that expect nothing to
        // change and so have no condition to wait for.
        for (int i = 0; i < 50; ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // The load's outcome and then its password have arrived.
    bool loaded() const {
        // Both parts are needed: loading ends when the settings are in, while the password may
        // still be on its way. A locked keyring counts as loaded, since only PASSWORD_READING is
        // waited out.
        return !window_.get_server_details_loading() &&
               window_.get_server_password_state() != app::inspectors::PASSWORD_READING;
    }
    void select_and_load(int32_t id) {
        // Selected before the load is asked for, because a result for an entry that is not
        // selected is dropped.
        window_.set_selected_server_id(id);
        window_.invoke_load_server_details(id);
        // A failed ASSERT in a helper leaves only the helper; the calling test goes on with the
        // form as it is.
        ASSERT_TRUE(pump_until([&] { return loaded(); }));
    }

    // The form's Save: for the entry it holds, loaded first when it holds another.
    void ask_save(int32_t id, const QString &password, const QString &ip = "10.0.0.5") {
        // A load resets the scale and the shared folder fields, so a test that sets those must
        // load the entry first. After a failed load the form holds -1, and this loads again.
        if (window_.get_server_details_id() != id) select_and_load(id);
        // The three flags are clipboard, audio and microphone. The scale and the shared folder are
        // not passed: the save takes them from the window's properties.
        window_.invoke_save_server_details(id, ip, "3390", "alice", password, "1920x1080", false, false, true,
                                           "NLA", "Good");
    }
    // Saves and waits for the outcome.
    void save(int32_t id, const QString &password, const QString &ip = "10.0.0.5") {
        ask_save(id, password, ip);
        // Also covers the delivery of the outcome to the window, which is why the saving flag can
        // be checked right after it without pumping.
        ASSERT_TRUE(peers::finish_store_writes(*store_));
        EXPECT_FALSE(window_.get_server_details_saving());
    }

    // Declared first and so destroyed last: the directory outlives the store and the window that
    // work in it.
    peers::TempDir dir_;
    db::Store store_;
    MainWindow window_;
    std::shared_ptr<ScriptedPicker> picker_;
    int32_t first_ = 0, second_ = 0;
};

TEST_F(Credentials, LoadResetsAtOnceThenFillsEveryFieldFromTheStore) {
    save(first_, "s3cret");
    // These three differ both from the defaults and from what the store will hold, so neither the
    // reset nor the load can pass by leaving them alone.
    window_.set_server_drive_read_only(false);
    window_.set_server_resolution_scale("85%");
    window_.set_server_drive_path("/anything");
    ASSERT_TRUE(store_->db.save_server_share(first_, "/srv/data", "Data", false, true).ok());
    {
        // Written straight to the store: the scale becomes 70% there while the window still says
        // 85%, so a 70% on the form can only have been read back.
        db::RdpDetails details{"10.0.0.5", "3390", "alice", "1920x1080", "70%",
                               false,      false,  true,    "NLA",       "Good"};
        ASSERT_TRUE(store_->db.update_server_details(first_, details).ok());
    }

    window_.set_save_feedback("Saved ✓");
    window_.invoke_load_server_details(first_);
    // Nothing has been pumped since the call, so the checks up to the next pump_until see what the
    // load does at once, before a worker's result can arrive.
    EXPECT_TRUE(window_.get_server_details_loading());
    EXPECT_EQ(window_.get_server_ip(), "");
    EXPECT_EQ(window_.get_server_port(), "3389");
    EXPECT_EQ(window_.get_server_password_storage(), "Not Saved");
    EXPECT_EQ(window_.get_server_resolution_scale(), "100%");
    EXPECT_EQ(window_.get_server_drive_label(), "Shared");
    // The default is the stricter access: the false set above must not carry over to the entry
    // being loaded.
    EXPECT_TRUE(window_.get_server_drive_read_only());
    EXPECT_EQ(window_.get_save_feedback(), "");
    EXPECT_EQ(window_.get_server_details_id(), -1) << "the form holds no entry until it has been read";
    EXPECT_EQ(window_.get_server_password_state(), app::inspectors::PASSWORD_READING);

    ASSERT_TRUE(pump_until([&] { return loaded(); }));
    EXPECT_EQ(window_.get_server_details_id(), first_);
    EXPECT_EQ(window_.get_server_password_state(), "");
    EXPECT_EQ(window_.get_server_ip(), "10.0.0.5");
    EXPECT_EQ(window_.get_server_port(), "3390");
    EXPECT_EQ(window_.get_server_username(), "alice");
    EXPECT_EQ(window_.get_server_password(), "s3cret");
    // The save at the top put the password in both places, the keyring and the store's local copy.
    EXPECT_EQ(window_.get_server_password_storage(), security::LABEL_BOTH);
    EXPECT_EQ(window_.get_server_resolution(), "1920x1080");
    EXPECT_EQ(window_.get_server_resolution_scale(), "70%");
    EXPECT_FALSE(window_.get_server_enable_clipboard());
    EXPECT_FALSE(window_.get_server_enable_audio());
    EXPECT_TRUE(window_.get_server_enable_microphone());
    EXPECT_TRUE(window_.get_server_enable_drive());
    EXPECT_EQ(window_.get_server_drive_path(), "/srv/data");
    EXPECT_EQ(window_.get_server_drive_label(), "Data");
    EXPECT_FALSE(window_.get_server_drive_read_only());
    EXPECT_EQ(window_.get_server_security_protocol(), "NLA");
    EXPECT_EQ(window_.get_server_quality(), "Good");
}

TEST_F(Credentials, PasswordOnlyInTheLocalCopyLoadsWithItsLabel) {
    // Goes past the save and fills only the store's own copy; the keyring has nothing for this
    // entry. No shared folder was stored either, hence the drive defaults below.
    ASSERT_TRUE(store_->db.update_server_password(first_, "local only").ok());
    select_and_load(first_);
    EXPECT_EQ(window_.get_server_password(), "local only");
    EXPECT_EQ(window_.get_server_password_storage(), security::LABEL_LOCAL);
    EXPECT_FALSE(window_.get_server_enable_drive());
    EXPECT_EQ(window_.get_server_drive_label(), "Shared");
}

TEST_F(Credentials, AResultForAnEntryNoLongerSelectedIsDropped) {
    db::RdpDetails a;
    a.ip = "first.example";
    db::RdpDetails b;
    b.ip = "second.example";
    ASSERT_TRUE(store_->db.update_server_details(first_, a).ok());
    ASSERT_TRUE(store_->db.update_server_details(second_, b).ok());

    // Two loads in a row: the second entry's values win whatever order the workers finish in.
    window_.set_selected_server_id(first_);
    window_.invoke_load_server_details(first_);
    window_.set_selected_server_id(second_);
    window_.invoke_load_server_details(second_);
    ASSERT_TRUE(pump_until([&] { return loaded(); }));
    // The second result may have come first. This gives the first entry's late result time to
    // arrive and do damage if it were not dropped.
    drain();
    EXPECT_EQ(window_.get_server_ip(), "second.example");
    EXPECT_EQ(window_.get_server_details_id(), second_);

    // The selection moves on without a new load (a folder): the result changes nothing.
    window_.set_selected_server_id(first_);
    window_.invoke_load_server_details(first_);
    window_.set_selected_server_id(-1);
    // The dropped result must still end the loading state. The form keeps the reset values from
    // the start of the load: no address and entry -1.
    ASSERT_TRUE(pump_until([&] { return !window_.get_server_details_loading(); }));
    drain();
    EXPECT_EQ(window_.get_server_ip(), "");
    EXPECT_EQ(window_.get_server_details_id(), -1);
}

TEST_F(Credentials, SaveWritesTheFormAndTheWindowsShareAndScale) {
    // Must come before the setters: if save() had to load the entry itself, the reset would wipe
    // the values set below.
    select_and_load(first_);
    window_.set_server_resolution_scale("85%");
    window_.set_server_enable_drive(true);
    window_.set_server_drive_path("/srv/share");
    // Blanks only, which must be stored as "Shared" and not as three spaces.
    window_.set_server_drive_label("   ");
    window_.set_server_drive_read_only(false);
    // Two rows with the same badge: the save has to change the row with the saved id from Auto to
    // NLA and leave row 99 as it is.
    window_.set_servers(
        {{first_, "first", 0, false, false, "rdp", "Auto"}, {99, "other", 0, false, false, "rdp", "Auto"}});
    save(first_, "pw");
    EXPECT_EQ(window_.get_save_feedback(), "Saved ✓");
    EXPECT_EQ(window_.get_server_password_storage(), security::LABEL_BOTH);
    EXPECT_EQ(window_.servers_rows()[0].security_protocol, "NLA") << "the saved row's badge follows the save";
    EXPECT_EQ(window_.servers_rows()[1].security_protocol, "Auto");
    EXPECT_EQ(window_.get_connection_error(), "");

    db::RdpDetails expected{"10.0.0.5", "3390", "alice", "1920x1080", "85%",
                            false,      false,  true,    "NLA",       "Good"};
    // Compares the whole record. Its 85% was never an argument of the save, so it shows that the
    // window's scale was stored with the rest.
    EXPECT_EQ(store_->db.get_server_details(first_), expected);
    auto share = store_->db.get_server_share(first_);
    ASSERT_TRUE(share.ok() && share.value());
    EXPECT_EQ(share.value()->local_path, "/srv/share");
    EXPECT_EQ(share.value()->drive_label, "Shared") << "a blank label is stored as the default";
    EXPECT_FALSE(share.value()->read_only);
    EXPECT_TRUE(share.value()->enabled);
    EXPECT_EQ(keyring_password(first_), std::optional<std::string>("pw"));
}

TEST_F(Credentials, SavingAnEmptyPasswordIsNotSavedAndLoadsEmpty) {
    save(first_, "old");
    // The form already holds the entry and its password has been read, so an empty field means
    // remove it. While the password is still being read or locked away, an empty field keeps the
    // stored one instead.
    save(first_, "");
    EXPECT_EQ(window_.get_save_feedback(), "Saved ✓");
    EXPECT_EQ(window_.get_server_password_storage(), "Not Saved");
    select_and_load(first_);
    EXPECT_EQ(window_.get_server_password(), "");
    EXPECT_EQ(window_.get_server_password_storage(), "Not Saved");
}

// A save that the store refuses writes nothing at all (its settings, shared folder, local copy
// and keyring entry stay as they were) and names its cause.
TEST_F(Credentials, AFailedSaveWritesNothingAndNamesItsCause) {
    select_and_load(first_);
    // With the drive enabled the save inserts a row into server_shares, which is the statement the
    // trigger below makes fail.
    window_.set_server_enable_drive(true);
    window_.set_server_drive_path("/srv/share");
    // A marker the failed save must leave standing, which shows that the label is not touched
    // before the outcome is known.
    window_.set_server_password_storage("Saved in OS Keyring");
    // Only the insert of the shared folder is refused; the settings and the password could be
    // written on their own. They must be undone or held back with it. Code 1811 is SQLite's
    // constraint error 19 with the trigger subtype 7: 7 * 256 + 19.
    store_->db.connection().exec(
        "CREATE TRIGGER blocked BEFORE INSERT ON server_shares BEGIN SELECT RAISE(ABORT, 'blocked by test'); "
        "END");
    save(first_, "pw");
    EXPECT_EQ(window_.get_connection_error_title(), "Connection failed");
    EXPECT_EQ(
        window_.get_connection_error(),
        "Could not save the connection settings. Please try again.\n\nblocked by test (SQLite code 1811)");
    EXPECT_EQ(window_.get_save_feedback(), "");
    EXPECT_EQ(window_.get_server_password_storage(), "Saved in OS Keyring");
    // A default record is what add_server left behind, so the address and user name of this save
    // must not be found.
    EXPECT_EQ(store_->db.get_server_details(first_), db::RdpDetails{});
    EXPECT_EQ(store_->db.get_server_password(first_).value(), "");
    EXPECT_EQ(keyring_password(first_), std::nullopt);
}

TEST_F(Credentials, ASaveForAnEntryThatIsGoneSaysSo) {
    select_and_load(second_);
    // Deleted behind the window's back. The form still holds the entry, so save() does not load
    // again and the save itself has to notice that it is gone.
    ASSERT_TRUE(store_->db.delete_server_recursive(second_));
    save(second_, "pw");
    EXPECT_EQ(window_.get_connection_error(),
              "Could not save the connection settings. Please try again.\n\nThe entry no longer exists.");
    // A password stored for a deleted entry would stay in the keyring with nothing left to own it.
    EXPECT_EQ(keyring_password(second_), std::nullopt);
}

// The save waits for a store that another connection holds, off the UI thread, and then names
// the lock; the window meanwhile shows "saving" and goes on handling events.
TEST_F(Credentials, ASaveThatWaitsForALockedStoreLeavesTheWindowFree) {
    // Loaded before the lock is taken, since a load could not read the store either once it is
    // held.
    select_and_load(first_);
    SQLite::Database other(store_file().string(), SQLite::OPEN_READWRITE);
    other.exec("BEGIN EXCLUSIVE");
    const auto asked = std::chrono::steady_clock::now();
    ask_save(first_, "pw");
    // A save that waited for the lock inside the call would take about the whole busy timeout, so
    // half of it tells the two apart.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, common::BUSY_TIMEOUT / 2)
        << "the window waited for the store";
    EXPECT_TRUE(window_.get_server_details_saving());
    // Returns once the save has given up. The lock is released only afterwards: an earlier
    // ROLLBACK could let the save through and the error would never show.
    ASSERT_TRUE(peers::finish_store_writes(*store_));
    other.exec("ROLLBACK");
    EXPECT_FALSE(window_.get_server_details_saving());
    EXPECT_EQ(
        window_.get_connection_error(),
        "Could not save the connection settings. Please try again.\n\nThe connection store is locked by "
        "another program.");
    EXPECT_EQ(store_->db.get_server_details(first_), db::RdpDetails{});
}

// A secret service that takes the call and never answers holds up only the save's own outcome:
// neither the window nor a later write of the store (a delete) waits for it.
TEST_F(Credentials, AStalledSecretServiceLeavesTheWindowFree) {
    // The delete further down is handled by the tree, not by the credentials controller, so the
    // tree is wired to the same window and store.
    app::tree::wire(window_, store_);
    select_and_load(first_);
    peers::Keyring &keyring = peers::process_keyring(peers::Keyring::SecretService::Running);
    keyring.stall();
    // Lets the service answer again even when an ASSERT leaves the test early, so it does not stay
    // stalled for whoever uses this keyring next. On the normal path resume() runs twice, here and
    // before the final checks.
    struct Resume {
        peers::Keyring &keyring;
        ~Resume() { keyring.resume(); }
    } resume{keyring};
    const auto asked = std::chrono::steady_clock::now();
    ask_save(first_, "pw");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2)) << "the window waited";
    bool ticked = false;
    // A zero timer fires only when the event loop runs, so the tick proves that events are handled
    // while the save is still open.
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(pump_until([&] { return ticked; }));
    EXPECT_TRUE(window_.get_server_details_saving());
    EXPECT_EQ(window_.get_save_feedback(), "");

    window_.invoke_delete_item(second_);
    auto stored_ids = [&] {
        // A worker may be writing at this moment, so the read takes the store's lock. Elsewhere
        // the tests read without it after finish_store_writes.
        std::lock_guard lock(store_->mutex);
        auto records = store_->db.get_all_nodes();
        std::vector<int32_t> ids;
        if (records)
            for (const db::NodeRecord &record : *records) ids.push_back(record.id);
        return ids;
    };
    // Only first_ is left, so the delete went through although it was asked for after a save that
    // has not finished.
    EXPECT_TRUE(pump_until([&] { return stored_ids() == std::vector<int32_t>{first_}; }))
        << "the delete waited for the secret service";
    // The settings are in the store while the saving flag is still set: the save writes them
    // before it waits for the keyring.
    EXPECT_EQ(store_->db.get_server_details(first_).ip, "10.0.0.5")
        << "the form waited for the secret service";
    EXPECT_TRUE(window_.get_server_details_saving());

    keyring.resume();
    ASSERT_TRUE(peers::finish_store_writes(*store_));
    EXPECT_FALSE(window_.get_server_details_saving());
    EXPECT_EQ(window_.get_save_feedback(), "Saved ✓");
    EXPECT_EQ(window_.get_server_password_storage(), security::LABEL_BOTH);
}

// Two saves in a row reach the store in the order they were asked for.
TEST_F(Credentials, SavesKeepTheirOrder) {
    select_and_load(first_);
    ask_save(first_, "one", "first.example");
    // Asked for without waiting on the first save. The address is checked in the store and the
    // password in the keyring, so both must end with the second save's values.
    ask_save(first_, "two", "second.example");
    ASSERT_TRUE(peers::finish_store_writes(*store_));
    EXPECT_EQ(store_->db.get_server_details(first_).ip, "second.example");
    EXPECT_EQ(keyring_password(first_), std::optional<std::string>("two"));
    EXPECT_FALSE(window_.get_server_details_saving());
}

// Not on the Credentials fixture: the data directory has to be a file system of its own that can
// be switched to read-only.
TEST(CredentialsDiskFault, AReadOnlyStoreRefusesTheSaveAndKeepsTheKeyringAsItWas) {
    peers::ensure_core_application();
    peers::process_keyring(peers::Keyring::SecretService::Running);
    peers::Tmpfs disk(1 << 20);
    ::setenv("XDG_DATA_HOME", disk.path().c_str(), 1);
    ::setenv("HOME", disk.path().c_str(), 1);
    int32_t id = -1;
    {
        // The inner block closes this store before the disk turns read-only; the store under test
        // is then opened on the read-only disk.
        db::Database prepared = db::Database::open().value();
        id = prepared.add_server("box", -1).value();
        // Fills the local copy only, so the keyring starts out empty and has to be empty at the
        // end too.
        ASSERT_TRUE(prepared.update_server_password(id, "old"));
    }
    disk.make_read_only();
    auto store = std::make_shared<db::SharedStore>(db::Database::open().value());
    MainWindow window;
    app::credentials::wire(window, store);
    window.set_selected_server_id(id);
    window.invoke_load_server_details(id);
    // The password must have been read first. A save during PASSWORD_READING keeps the stored
    // password, and "old" would then survive for the wrong reason.
    ASSERT_TRUE(peers::pump_until([&] { return window.get_server_password_state().isEmpty(); }));
    window.invoke_save_server_details(id, "10.0.0.5", "3390", "alice", "new", "1920x1080", false, false, true,
                                      "NLA", "Good");
    ASSERT_TRUE(peers::finish_store_writes(*store));
    EXPECT_EQ(
        window.get_connection_error(),
        "Could not save the connection settings. Please try again.\n\nThe connection store is read-only.");
    EXPECT_EQ(store->db.get_server_password(id).value(), "old");
    // The new password must not reach the keyring when the store has refused it, or the two would
    // disagree about this entry.
    EXPECT_EQ(peers::keyring_password(store->secret_owner(id)), std::nullopt);
}

TEST_F(Credentials, BrowsingAcceptsRefusesAndIgnores) {
    fs::path projekt = dir_.path() / "home" / "Projekt Alpha";
    fs::path docs = dir_.path() / "home" / "Reports";
    // A lone 0xE9 byte is e-acute in Latin-1, but in UTF-8 it opens a three-byte sequence that
    // never comes, so the name is not valid UTF-8.
    fs::path invalid = dir_.path() / "home" / std::string("caf\xe9");
    for (auto &p : {projekt, docs, invalid}) fs::create_directories(p);

    struct Case {
        const char *what;
        std::optional<fs::path> chosen;
        QString label_before;
        int select_after;  // 0: the same entry stays selected, else the entry selected meanwhile
        QString path, label, error;
        bool drive;
    };
    // The path before each choice. Its last part is "before", so in the third case the label
    // "before" counts as taken from that folder and is replaced, while the label "docs", which
    // matches neither it nor the default, is kept. The space in "Projekt Alpha" becomes an
    // underscore in the label.
    const QString untouched = "/before";
    const Case cases[] = {
        {"default label is replaced", projekt, "Shared", 0, QString::fromStdString(projekt.string()),
         "Projekt_Alpha", "", true},
        {"typed label is kept", docs, "docs", 0, QString::fromStdString(docs.string()), "docs", "", true},
        {"label of the folder chosen before follows the change", projekt, "before", 0,
         QString::fromStdString(projekt.string()), "Projekt_Alpha", "", true},
        {"system tree is refused", fs::path("/etc"), "Shared", 0, untouched, "Shared", "Refused", false},
        {"path that is not UTF-8 is refused", invalid, "Shared", 0, untouched, "Shared", "not valid UTF-8",
         false},
        {"cancel changes nothing", std::nullopt, "Shared", 0, untouched, "Shared", "", false},
        {"deselected entry is ignored", projekt, "Shared", -1, untouched, "Shared", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        window_.set_selected_server_id(first_);
        window_.set_server_drive_path(untouched);
        window_.set_server_drive_label(c.label_before);
        window_.set_server_enable_drive(false);
        window_.set_connection_error("");
        window_.set_connection_error_title("");
        picker_->next = c.chosen;
        window_.invoke_browse_folder(first_);
        // The picker has already answered, but the result for the folder is not on the form yet.
        // It arrives to find another selection and has to be dropped.
        if (c.select_after) window_.set_selected_server_id(c.select_after);
        // Accepted and refused folders leave something to wait for, the drive flag or an error.
        // Cancelled and ignored ones leave nothing, so those cases just give a stray result time
        // to arrive.
        if (c.drive || !c.error.isEmpty())
            pump_until([&] {
                return window_.get_server_enable_drive() || !window_.get_connection_error().isEmpty();
            });
        else
            drain();
        EXPECT_EQ(picker_->title, "Select Folder to Share with Remote Desktop");
        // An ignored or refused folder must leave path, label and drive flag alone together; a new
        // path with the old label would be a half-made change.
        EXPECT_EQ(window_.get_server_drive_path(), c.path);
        EXPECT_EQ(window_.get_server_drive_label(), c.label);
        EXPECT_EQ(window_.get_server_enable_drive(), c.drive);
        if (c.error.isEmpty()) {
            EXPECT_EQ(window_.get_connection_error(), "");
        } else {
            EXPECT_EQ(window_.get_connection_error_title(), "Cannot Share Folder");
            EXPECT_TRUE(window_.get_connection_error().contains(c.error))
                << window_.get_connection_error().toStdString();
        }
    }
}

// The audit record of a chosen folder tells the access the form asks for.
TEST_F(Credentials, AChosenFolderIsAuditedWithTheFormsAccess) {
    const fs::path folder = dir_.path() / "home" / "Exchange";
    fs::create_directories(folder);
    const fs::path audit = dir_.path() / "quintaris" / "drive_audit.log";
    for (const bool read_only : {false, true}) {
        SCOPED_TRACE(read_only ? "Read-only" : "Read & Write");
        // Removed in each round so that the first line read below belongs to this round and not to
        // the one before.
        fs::remove(audit);
        window_.set_selected_server_id(first_);
        // Switched off again, or the wait below would be met by the previous round's result.
        window_.set_server_enable_drive(false);
        window_.set_server_drive_read_only(read_only);
        picker_->next = folder;
        window_.invoke_browse_folder(first_);
        ASSERT_TRUE(pump_until([&] { return window_.get_server_enable_drive(); }));
        std::ifstream file(audit);
        std::string record;
        // Read without further waiting: the record has to be in the file by the time the form
        // shows the drive enabled.
        ASSERT_TRUE(std::getline(file, record));
        EXPECT_NE(record.find("[SHARE_VALIDATED]"), std::string::npos) << record;
        // The blanks on both sides make this match the complete field, for example "
        // read_only=true ", and not the tail of a longer name or value.
        EXPECT_NE(record.find(std::string(" read_only=") + (read_only ? "true " : "false ")),
                  std::string::npos)
            << record;
    }
}

TEST_F(Credentials, TheChooserOpensAtTheSharedFolderOrElseAtHome) {
    const fs::path shared = dir_.path() / "shared now";
    fs::create_directories(shared);
    const fs::path file = dir_.path() / "a file";
    // The temporary stream is closed at the end of this statement, so the file exists before the
    // chooser is asked.
    std::ofstream(file) << "x";
    struct Case {
        const char *what;
        QString drive_path;
        fs::path start;
    };
    const Case cases[] = {
        {"the folder shared now", QString::fromStdString(shared.string()), shared},
        {"no folder shared yet", "", dir_.path() / "home"},
        {"a shared folder that is gone", QString::fromStdString((dir_.path() / "gone").string()),
         dir_.path() / "home"},
        {"a file, not a folder", QString::fromStdString(file.string()), dir_.path() / "home"},
    };
    // Cancelling leaves the path alone, and the start folder is recorded during the call, so these
    // cases need no pumping.
    picker_->next = std::nullopt;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        window_.set_selected_server_id(first_);
        window_.set_server_drive_path(c.drive_path);
        window_.invoke_browse_folder(first_);
        EXPECT_EQ(picker_->start, c.start);
    }
}

// A store held by another program (a backup tool, a second copy) fails the load: the form never
// shows defaults or another entry's values, holds no entry (so a save writes nothing), and reads
// the entry once asked again.
TEST_F(Credentials, ALoadThatCannotReadTheStoreShowsWhyAndHoldsNothingToSave) {
    db::RdpDetails stored;
    stored.ip = "127.0.0.1";
    stored.username = "alice";
    ASSERT_TRUE(store_->db.update_server_details(second_, stored));
    // Puts another entry on the form first: after the failed load below it must not still hold
    // that one.
    select_and_load(first_);

    SQLite::Database other(store_file().string(), SQLite::OPEN_READWRITE);
    other.exec("BEGIN EXCLUSIVE");
    window_.set_selected_server_id(second_);
    window_.invoke_load_server_details(second_);
    // Waits for the loading flag alone and with a limit of its own, as the load first has to give
    // up on the lock.
    ASSERT_TRUE(
        peers::pump_until([&] { return !window_.get_server_details_loading(); }, std::chrono::seconds(15)));
    EXPECT_EQ(window_.get_server_details_error(), "The connection store is locked by another program.");
    EXPECT_EQ(window_.get_server_details_id(), -1);

    // A save raised anyway (the form's buttons are off) writes nothing.
    other.exec("ROLLBACK");
    // Invoked directly because ask_save would see that the form holds -1 and load the entry first.
    // The lock is already gone, so what stops this write is the form holding no entry. The values
    // are mostly defaults and would overwrite the stored address and user name.
    window_.invoke_save_server_details(second_, "", "3389", "", "typed", "Adaptive", true, true, false,
                                       "Auto", "Medium");
    ASSERT_TRUE(peers::finish_store_writes(*store_));
    EXPECT_EQ(store_->db.get_server_details(second_), stored);
    EXPECT_EQ(store_->db.get_server_password(second_).value(), "");
    EXPECT_EQ(window_.get_save_feedback(), "");

    // The selection has not changed since the failure; asking again is enough to read the entry.
    window_.invoke_load_server_details(second_);
    ASSERT_TRUE(pump_until([&] { return loaded(); }));
    EXPECT_EQ(window_.get_server_details_error(), "");
    EXPECT_EQ(window_.get_server_details_id(), second_);
    EXPECT_EQ(window_.get_server_ip(), "127.0.0.1");
    EXPECT_EQ(window_.get_server_username(), "alice");
}

// A secret service that takes its time: the rest of the entry shows at once, the password says it
// is on its way, and a save meanwhile keeps the stored password.
TEST_F(Credentials, TheRestOfTheEntryShowsWhileItsPasswordIsRead) {
    save(first_, "s3cret", "first.example");
    struct Resume {
        peers::Keyring &keyring;
        ~Resume() { keyring.resume(); }
    } resume{keyring()};
    // Stalled only after the save above, which needed the service to store the password.
    keyring().stall();
    window_.invoke_load_server_details(first_);
    // loaded() would not become true here, since the password stays in PASSWORD_READING until the
    // service answers.
    ASSERT_TRUE(pump_until([&] { return !window_.get_server_details_loading(); }));
    EXPECT_EQ(window_.get_server_ip(), "first.example");
    EXPECT_EQ(window_.get_server_details_id(), first_);
    EXPECT_EQ(window_.get_server_password_state(), app::inspectors::PASSWORD_READING);
    EXPECT_EQ(window_.get_server_password(), "");

    // The password is empty because the form does not have it yet. The save must take that as
    // "unchanged", not as a wish to remove it.
    window_.invoke_save_server_details(first_, "moved.example", "3390", "alice", "", "1920x1080", false,
                                       false, true, "NLA", "Good");
    auto stored_ip = [&] {
        std::lock_guard lock(store_->mutex);
        return store_->db.get_server_details(first_).ip;
    };
    // The new address reaches the store while the service is still stalled, so neither the load
    // nor the save holds the store while waiting for it.
    EXPECT_TRUE(pump_until([&] { return stored_ip() == "moved.example"; }));
    keyring().resume();
    ASSERT_TRUE(pump_until([&] { return loaded(); }));
    ASSERT_TRUE(peers::finish_store_writes(*store_));
    EXPECT_EQ(window_.get_server_password(), "s3cret");
    EXPECT_EQ(window_.get_server_password_storage(), security::LABEL_BOTH);
    // Both places are checked, since the save with the empty field could have wiped either one.
    EXPECT_EQ(store_->db.get_server_password(first_).value(), "s3cret");
    EXPECT_EQ(keyring_password(first_), std::optional<std::string>("s3cret"));
}

// A password kept only in the locked keyring is not asked for: the form says so, a save keeps it,
// and once the keyring is unlocked the form reads it on request.
TEST_F(Credentials, APasswordInALockedKeyringWaitsForTheUserToUnlockIt) {
    // Stored in the keyring directly, with the revision of an empty local copy, which is what this
    // entry has. The keyring is then the only place that knows the password.
    ASSERT_TRUE(
        security::save_password(store_->secret_owner(first_), "kept", security::local_copy_revision("")));
    // Unlocks again on each way out, including a failed ASSERT, so that the keyring is not left
    // locked.
    struct Unlock {
        peers::Keyring &keyring;
        ~Unlock() { keyring.unlock(); }
    } unlock{keyring()};
    keyring().lock();
    // The wait ends although no password was read: PASSWORD_LOCKED is a final state until the user
    // acts.
    select_and_load(first_);
    EXPECT_EQ(window_.get_server_password_state(), app::inspectors::PASSWORD_LOCKED);
    EXPECT_EQ(window_.get_server_password_storage(), security::LABEL_IN_LOCKED_KEYRING);
    EXPECT_EQ(window_.get_server_password(), "");

    // An empty field in the locked state keeps the secret, while the new address is saved as
    // usual.
    save(first_, "", "edited.example");
    EXPECT_EQ(window_.get_save_feedback(), "Saved ✓");
    EXPECT_EQ(window_.get_server_password_storage(), security::LABEL_IN_LOCKED_KEYRING);
    EXPECT_EQ(store_->db.get_server_details(first_).ip, "edited.example");

    keyring().unlock();
    // Unlocking the keyring does not refresh the form by itself here; this request makes it read
    // the password again.
    window_.invoke_unlock_keyring(first_);
    ASSERT_TRUE(pump_until([&] { return window_.get_server_password_state().isEmpty(); }));
    EXPECT_EQ(window_.get_server_password(), "kept");
    EXPECT_EQ(window_.get_server_password_storage(), security::LABEL_KEYRING);

    // Typed while locked, a password is the form's own: the save stores it (locally, since the
    // keyring is locked), and it is what the next load shows, the keyring's older one left aside.
    keyring().lock();
    select_and_load(first_);
    ASSERT_EQ(window_.get_server_password_state(), app::inspectors::PASSWORD_LOCKED);
    // Stands for the user typing: an empty state makes the field's content count, where
    // PASSWORD_LOCKED would have kept the old secret.
    window_.set_server_password_state({});
    save(first_, "typed");
    EXPECT_EQ(window_.get_server_password_storage(), security::LABEL_LOCAL_KEYRING_LOCKED);
    keyring().unlock();
    select_and_load(first_);
    EXPECT_EQ(window_.get_server_password(), "typed");
    EXPECT_EQ(window_.get_server_password_storage(), security::LABEL_LOCAL);
}

// Secrets are kept per store: another store of the same user (its own data directory, one
// keyring), or the empty store that replaces a damaged one, never finds them for its entries of
// the same ids.
TEST_F(Credentials, ANewEntryNeverStartsWithAnotherStoresPassword) {
    save(first_, "only-for-the-first-store");
    // Copied now because the fixture's store is let go further down, before the second use of the
    // lambda.
    const std::string first_store = store_->store_id;

    peers::TempDir other_home;
    // Opens whatever store lies under data_home, adds its first entry and loads it in a window of
    // its own. The data directory is set back at the end, as later steps and the fixture expect
    // dir_.
    const auto entry_of_other_store = [&](const fs::path &data_home) {
        ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        auto other = std::make_shared<db::SharedStore>(db::Database::open().value());
        const int32_t id = other->db.add_server("new", -1).value();
        EXPECT_EQ(id, first_) << "the same id as the entry with the saved password";
        EXPECT_NE(other->store_id, first_store);
        MainWindow window;
        app::credentials::wire(window, other, picker_);
        window.set_selected_server_id(id);
        window.invoke_load_server_details(id);
        EXPECT_TRUE(peers::pump_until([&] {
            return !window.get_server_details_loading() && window.get_server_password_state().isEmpty();
        }));
        EXPECT_EQ(window.get_server_password(), "");
        EXPECT_EQ(window.get_server_password_storage(), security::LABEL_NOT_SAVED);
        ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
    };
    {
        SCOPED_TRACE("a second store sharing the keyring");
        entry_of_other_store(other_home.path());
    }
    {
        SCOPED_TRACE("the empty store that replaces a damaged one");
        // The fixture lets go of its store before the file is overwritten. The next open in the
        // same directory must give an empty store with a new store id, so that the old secret no
        // longer matches.
        store_.reset();
        std::ofstream(store_file(), std::ios::trunc) << "damaged";
        entry_of_other_store(dir_.path());
    }
}

// Before entries carried their store, a secret was found by "rdp_server_<id>" alone. Such a secret
// is this store's only when the store's own local copy of that entry holds the same password: it
// is then kept as this store's entry and the old one removed; every other one stays where it is.
TEST(CredentialsUpgrade, PasswordsSavedBeforeAreTakenOverOnlyWhereTheStoreProvesThem) {
    // Works without the Credentials fixture because the store file has to be made to look old
    // before the controller's store opens it.
    peers::ensure_core_application();
    peers::process_keyring(peers::Keyring::SecretService::Running);
    peers::TempDir dir;
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    const fs::path data = dir.path() / "quintaris";
    fs::create_directories(data);
    {
        // The local key of the copy below: 00 01 .. 1f.
        std::string key;
        for (int i = 0; i < 32; ++i) key += char(i);
        std::ofstream(data / security::KEY_FILE_NAME, std::ios::binary) << key;
        fs::permissions(data / security::KEY_FILE_NAME, fs::perms::owner_read | fs::perms::owner_write);
    }
    // A store of the version before, with a local copy of "hunter2" for its entries 1 and 3, none
    // for entry 2, and secrets under the user names alone.
    const std::string legacy_copy = "ZGVmZ2hpamtsbW5vIG6wEhybZGe29yG/LLsj1cSGyt6Ssm4=";
    {
        db::Database prepared = db::Database::open().value();
        // The ids follow the order of adding: 1 is "proved", 2 is "no copy", 3 is "other
        // password".
        for (const char *name : {"proved", "no copy", "other password"}) (void)prepared.add_server(name, -1);
        prepared.connection().exec("UPDATE servers SET password = '" + legacy_copy + "' WHERE id IN (1, 3)");
        // Without these two settings the store looks like one that never had an id of its own, so
        // the next open has to look for old secrets.
        prepared.connection().exec("DELETE FROM settings WHERE key IN ('store_id', 'legacy_passwords')");
    }
    // Stores a secret under the service and the old user name alone, with no store named. printf
    // %s writes no newline, which would otherwise become part of the secret and spoil the
    // comparison with the local copy.
    const auto store_legacy = [](int id, const std::string &secret) {
        return peers::run({"sh", "-c",
                           "printf %s '" + secret + "' | secret-tool store --label=old service " +
                               security::SECRET_SERVICE_NAME + " username " + security::secret_user_for(id)});
    };
    // Entry 1 gets the same password as its local copy, entry 2 has no copy to compare with, and
    // entry 3 has a copy that says something else. So only the first may be taken over.
    ASSERT_EQ(store_legacy(1, "hunter2"), 0);
    ASSERT_EQ(store_legacy(2, "for-someone-else"), 0);
    ASSERT_EQ(store_legacy(3, "not-this-one"), 0);

    auto store = std::make_shared<db::SharedStore>(db::Database::open().value());
    // The takeover begins with opening the store and runs as a store write, so its result is
    // checked only after this.
    ASSERT_TRUE(peers::finish_store_writes(*store));
    EXPECT_EQ(peers::keyring_password(store->secret_owner(1)), std::optional<std::string>("hunter2"));
    EXPECT_EQ(peers::keyring_password(store->secret_owner(2)), std::nullopt);
    EXPECT_EQ(peers::keyring_password(store->secret_owner(3)), std::nullopt);
    const auto legacy_ids = [] {
        std::set<int32_t> ids;
        auto found = security::find_legacy_passwords();
        if (found)
            for (const auto &legacy : *found) ids.insert(legacy.entry_id);
        return ids;
    };
    const std::set<int32_t> left = legacy_ids();
    // Secret 1 has moved to its new owner and is gone from the old name; 2 and 3 are untouched.
    EXPECT_EQ(left, (std::set<int32_t>{2, 3}));
    {
        std::lock_guard lock(store->mutex);
        // Settled although 2 and 3 are still there: secrets that were not proved are not tried
        // again at each start.
        EXPECT_FALSE(store->db.legacy_passwords_pending());
    }

    MainWindow window;
    app::credentials::wire(window, store);
    // Gives the password and its label as one text, so an entry without a password reads " / Not
    // Saved".
    const auto shown = [&](int id) {
        window.set_selected_server_id(id);
        window.invoke_load_server_details(id);
        EXPECT_TRUE(peers::pump_until([&] {
            return !window.get_server_details_loading() && window.get_server_password_state().isEmpty();
        }));
        return window.get_server_password().toStdString() + " / " +
               window.get_server_password_storage().toStdString();
    };
    EXPECT_EQ(shown(1), "hunter2 / Saved in OS Keyring & Local Fallback");
    EXPECT_EQ(shown(2), " / Not Saved");
    EXPECT_EQ(shown(3), "hunter2 / Saved in Local Encrypted Fallback") << "its local copy, not the stranger";

    // The empty store that replaces a damaged one takes nothing over, whatever is left.
    store.reset();
    std::ofstream(data / db::STORE_FILE_NAME, std::ios::trunc) << "damaged";
    // Puts back the one secret that was taken over before, so the new store meets an old secret
    // for its own entry 1.
    ASSERT_EQ(store_legacy(1, "hunter2"), 0);
    auto replaced = std::make_shared<db::SharedStore>(db::Database::open().value());
    {
        std::lock_guard lock(replaced->mutex);
        // A store created empty has nothing to take over, so it must not count as one that still
        // has to look.
        EXPECT_FALSE(replaced->db.legacy_passwords_pending());
        EXPECT_EQ(replaced->db.add_server("new", -1).value(), 1);
    }
    ASSERT_TRUE(peers::finish_store_writes(*replaced));
    EXPECT_EQ(peers::keyring_password(replaced->secret_owner(1)), std::nullopt);
    // All three stay under their old names: the new entry 1 has no local copy that could prove the
    // first one.
    EXPECT_EQ(legacy_ids(), (std::set<int32_t>{1, 2, 3}));
    auto remaining = security::find_legacy_passwords();
    ASSERT_TRUE(remaining.ok());
    // Clears the old secrets from the keyring so that they are not found by whatever uses it
    // afterwards.
    for (const auto &legacy : *remaining) (void)security::delete_legacy_password(legacy);
}

}  // namespace
