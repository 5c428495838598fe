// The window over every controller, wired as start-up wires them, a real store file held by a
// second connection as another program holds it, and gnome-keyring on a private bus, locked and
// unlocked through its own prompt on an X display: what the user sees and saves always belongs to
// the entry they selected, and the keyring asks for its password only when the user asks. On a
// small disk that fills up, a save keeps its settings and its password both or neither; a key of
// the local copies that went away is told once.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "app/sessions/rdp/tab_state.h"
#include "app/startup/controllers.h"
#include "app/tree/tree.h"
#include "db/database.h"
#include "peers/keyring.h"
#include "peers/process.h"
#include "peers/store_writes.h"
#include "peers/stored_secrets.h"
#include "peers/tmpfs.h"
#include "peers/xvfb.h"
#include "security/local_cipher.h"
#include "security/local_key.h"
#include "security/secrets.h"
#include "ui_harness.h"

namespace {

using namespace std::chrono_literals;

class StoreKeyringEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        peers::use_home(home());
        keyring().unlock();
        auto opened = db::Database::open();
        ASSERT_TRUE(opened) << opened.error().joined();
        store_ = std::make_shared<db::SharedStore>(std::move(opened).value());
        {
            std::lock_guard lock(store_->mutex);
            db::Database &db = store_->db;
            rdp_a_ = db.add_server("Office A", -1).value();
            rdp_b_ = db.add_server("Office B", -1).value();
            ssh_ = db.add_server_with_protocol("Web shell", -1, "SSH").value();
            ASSERT_TRUE(db.update_server_details(rdp_a_, details("127.0.0.2", "3390", "bob")));
            ASSERT_TRUE(db.update_server_details(rdp_b_, details("127.0.0.1", "3389", "alice")));
            ASSERT_TRUE(db.update_ssh_details(ssh_, {"10.0.0.9", 2222, "deploy", "", "", 30, false}));
            ASSERT_NO_FATAL_FAILURE(before_the_window(db));
            ASSERT_TRUE(app::tree::refresh_servers_list(ui.window, db));
        }
        app::startup::wire_controllers(ui.window, store_, state_);
        ui.quick()->resize(1100, 1300);
        ui.settle();
    }
    void TearDown() override {
        keyring().unlock();
        state_.stop_and_join();
    }

    virtual std::filesystem::path home() const { return home_.path(); }
    // What the store holds before the window opens on it, besides the entries.
    virtual void before_the_window(db::Database &) {}
    static peers::Keyring &keyring() {
        return peers::process_keyring(peers::Keyring::SecretService::Running);
    }
    static db::RdpDetails details(const char *ip, const char *port, const char *user) {
        db::RdpDetails d;
        d.ip = ip;
        d.port = port;
        d.username = user;
        return d;
    }

    // Another program's connection to the store file, holding it whole.
    std::unique_ptr<SQLite::Database> hold_store() {
        auto other = std::make_unique<SQLite::Database>(
            (home() / "data" / "quintaris" / db::STORE_FILE_NAME).string(), SQLite::OPEN_READWRITE);
        other->exec("BEGIN EXCLUSIVE");
        return other;
    }

    bool pump_until(const std::function<bool()> &done, std::chrono::milliseconds limit = 30s) {
        return ui.pump_until(done, limit);
    }
    QQuickItem *view(const char *loader) {
        QQuickItem *slot = ui.find(loader);
        return slot ? slot->property("item").value<QQuickItem *>() : nullptr;
    }
    QString field_text(const char *field, QQuickItem *under) {
        return ui.find("fi", ui.find(field, under))->property("text").toString();
    }
    bool enabled(const char *button, QQuickItem *under) {
        return ui.find(button, under)->property("is_enabled").toBool();
    }
    // The sidebar row that shows the entry.
    QQuickItem *row(int id) {
        for (QQuickItem *up = ui.tree_row(id); up; up = up->parentItem())
            if (up->property("node_id").isValid()) return up;
        ADD_FAILURE() << "no row " << id;
        return nullptr;
    }
    void select(int id) {
        ui.click(ui.tree_row(id));
        ui.settle();
    }

    peers::TempDir home_;
    UiHarness ui;
    app::sessions::rdp::RdpSessionState state_;
    db::Store store_;
    int rdp_a_ = 0, rdp_b_ = 0, ssh_ = 0;
};

// An RDP entry selected, then the store held: neither the next RDP entry nor an SSH entry is ever
// shown with defaults or the previous entry's values, Save and Connect stay off, and "Try again"
// reads the entry once the store is free.
TEST_F(StoreKeyringEndToEnd, AHeldStoreNeverFillsTheFormWithAnotherEntrysValues) {
    select(rdp_a_);
    ASSERT_TRUE(pump_until([&] { return ui.entry_loaded(); }));
    QQuickItem *rdp = view("view_ServerInspector");
    ASSERT_NE(rdp, nullptr);
    EXPECT_EQ(field_text("address_field", rdp), "127.0.0.2");

    auto other = hold_store();
    select(rdp_b_);
    EXPECT_FALSE(enabled("save_button", rdp));
    EXPECT_FALSE(enabled("connect_button", rdp));
    EXPECT_EQ(ui.text_of("status_line", rdp), QString::fromUtf8("Loading\u2026"));
    EXPECT_EQ(field_text("address_field", rdp), "");
    EXPECT_FALSE(ui.find("storage_note", rdp)->property("active").toBool())
        << "nothing is said of a password not read yet";
    ASSERT_TRUE(pump_until([&] { return ui.find("load_error_notice", rdp) != nullptr; }, 15s));
    EXPECT_EQ(ui.text_of("load_error_text", rdp), "The connection store is locked by another program.");
    EXPECT_FALSE(enabled("save_button", rdp));
    EXPECT_FALSE(enabled("connect_button", rdp));
    ui.screenshot("inspector-store-held.png");

    select(ssh_);
    QQuickItem *ssh = view("view_SshInspector");
    ASSERT_NE(ssh, nullptr);
    EXPECT_EQ(field_text("host_field", ssh), "") << "never the RDP entry's host";
    EXPECT_EQ(field_text("username_field", ssh), "");
    ASSERT_TRUE(pump_until([&] { return ui.find("load_error_notice", ssh) != nullptr; }, 15s));
    EXPECT_EQ(view("view_ServerInspector"), nullptr) << "an unread SSH entry is no RDP entry";
    ui.click(ui.find("connect_button", ssh));
    ui.click(ui.find("save_button", ssh));
    EXPECT_EQ(ui.window.get_active_connection_tab(), -1) << "nothing connects";

    other->exec("ROLLBACK");
    ASSERT_TRUE(peers::finish_store_writes(*store_));
    {
        std::lock_guard lock(store_->mutex);
        EXPECT_EQ(store_->db.get_ssh_details(ssh_)->ip, "10.0.0.9") << "nothing was saved to it";
    }
    ui.click(ui.find("reload_button", ssh));
    ASSERT_TRUE(
        pump_until([&] { return ui.entry_loaded() && ui.find("load_error_notice", ssh) == nullptr; }));
    EXPECT_EQ(field_text("host_field", ssh), "10.0.0.9");
    EXPECT_EQ(field_text("port_field", ssh), "2222");
    EXPECT_TRUE(enabled("connect_button", ssh));
}

// What the user typed into the form stays when they click the entry's row again or press F2 on it:
// the entry is not read again, and Save stores what was typed.
TEST_F(StoreKeyringEndToEnd, AClickOrF2OnTheShownEntryKeepsTheFormAsTyped) {
    struct Case {
        int id;
        const char *view;
        const char *address_field;
    };
    const Case cases[] = {{rdp_a_, "view_ServerInspector", "address_field"},
                          {ssh_, "view_SshInspector", "host_field"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.view);
        select(c.id);
        ASSERT_TRUE(pump_until([&] { return ui.entry_loaded(); }));
        QQuickItem *form = view(c.view);
        ASSERT_NE(form, nullptr);
        ui.retype(ui.find("fi", ui.find(c.address_field, form)), "typed.example");

        select(c.id);
        EXPECT_EQ(field_text(c.address_field, form), "typed.example") << "after a click on the row";
        ui.key(Qt::Key_F2);
        QQuickItem *cancel = ui.in_popup("rename_popup", "cancel_button");
        ASSERT_NE(cancel, nullptr) << "F2 opens the rename popup";
        ui.click(cancel);
        EXPECT_EQ(field_text(c.address_field, form), "typed.example") << "after F2";
        EXPECT_NE(ui.text_of("status_line", form), QString::fromUtf8("Loading\u2026"));
        EXPECT_EQ(view(c.view), form) << "the same form";

        ASSERT_TRUE(enabled("save_button", form));
        ui.click(ui.find("save_button", form));
        ASSERT_TRUE(pump_until([&] { return !ui.window.get_server_details_saving(); }));
        ASSERT_TRUE(peers::finish_store_writes(*store_));
        std::lock_guard lock(store_->mutex);
        const std::string stored =
            c.id == ssh_ ? store_->db.get_ssh_details(c.id)->ip : store_->db.read_server_details(c.id)->ip;
        EXPECT_EQ(stored, "typed.example");
    }
}

// While the entry is still being read (the store held by another program), the form takes no
// typing; once the store answers, the form shows the entry and takes typing.
TEST_F(StoreKeyringEndToEnd, AFormThatIsLoadingTakesNoTyping) {
    select(rdp_a_);
    ASSERT_TRUE(pump_until([&] { return ui.entry_loaded(); }));
    QQuickItem *form = view("view_ServerInspector");
    ASSERT_NE(form, nullptr);

    auto other = hold_store();
    select(rdp_b_);
    ASSERT_EQ(ui.text_of("status_line", form), QString::fromUtf8("Loading\u2026"));
    QQuickItem *address = ui.find("fi", ui.find("address_field", form));
    ui.click(address);
    ui.type("typed");
    EXPECT_FALSE(address->hasActiveFocus());
    EXPECT_EQ(field_text("address_field", form), "");
    EXPECT_EQ(ui.window.get_server_ip(), "");
    other->exec("ROLLBACK");

    ASSERT_TRUE(pump_until([&] { return ui.entry_loaded(); }, 10s));
    EXPECT_EQ(ui.find("load_error_notice", form), nullptr) << "read within the store's busy time";
    EXPECT_EQ(field_text("address_field", form), "127.0.0.1");
    ui.click(address);
    ui.type("0");
    EXPECT_EQ(ui.window.get_server_ip(), "127.0.0.10");
}

// A password kept only in the locked keyring: the form shows that at once and takes what the user
// types, with no prompt; the keyring's own prompt appears when the user clicks "Unlock Keyring…",
// and once answered the form shows the password.
TEST_F(StoreKeyringEndToEnd, TheKeyringAsksForItsPasswordOnlyWhenTheUserAsksToUnlockIt) {
    ASSERT_TRUE(security::save_password(store_->secret_owner(rdp_a_), "pw-in-keyring",
                                        security::local_copy_revision("")));
    peers::Xvfb display;
    auto prompter = keyring().start_prompter(display.display());
    const auto prompt_shown = [&] {
        return peers::run({"env", "DISPLAY=" + display.display(), "xdotool", "search", "--name", "Unlock"}) ==
               0;
    };
    keyring().lock();

    select(rdp_a_);
    QQuickItem *rdp = view("view_ServerInspector");
    ASSERT_NE(rdp, nullptr);
    ASSERT_TRUE(pump_until([&] { return ui.entry_loaded(); }, 10s));
    EXPECT_EQ(ui.text_of("storage_text", rdp), "Saved in OS Keyring (locked)");
    QQuickItem *unlock = ui.find("unlock_button", rdp);
    ASSERT_NE(unlock, nullptr);
    EXPECT_TRUE(unlock->isVisible());
    ui.click(ui.find("fi", ui.find("username_field", rdp)));
    ui.type("x");
    std::this_thread::sleep_for(1500ms);
    ui.settle();
    EXPECT_FALSE(prompt_shown()) << "selecting the entry opened the keyring's prompt";
    EXPECT_EQ(field_text("username_field", rdp), "bobx") << "the keys went to the form";
    ui.screenshot("inspector-keyring-locked.png");

    ui.click(unlock);
    ASSERT_TRUE(pump_until(prompt_shown, 15s)) << "the keyring's prompt";
    ASSERT_EQ(peers::run({"env", "DISPLAY=" + display.display(), "xdotool", "type", "--delay", "30",
                          peers::Keyring::PASSWORD}),
              0);
    ASSERT_EQ(peers::run({"env", "DISPLAY=" + display.display(), "xdotool", "key", "Return"}), 0);
    ASSERT_TRUE(pump_until([&] { return ui.window.get_server_password() == "pw-in-keyring"; }, 15s));
    EXPECT_EQ(ui.window.get_server_password_state(), "");
    EXPECT_EQ(ui.text_of("storage_text", rdp), "Saved in OS Keyring");
    EXPECT_EQ(field_text("username_field", rdp), "bobx") << "what the user typed meanwhile stays";
}

// A password that another store sharing the keyring saved for an entry of the same id, and one
// saved by "rdp_server_<id>" alone before secrets carried their store (as for the entry of a store
// since moved aside), belong to no entry of this store: the form shows none.
TEST_F(StoreKeyringEndToEnd, AnEntryNeverShowsAPasswordSavedForAnotherStore) {
    ASSERT_TRUE(security::save_password({"another-store", rdp_b_}, "not-for-this-store",
                                        security::local_copy_revision("")));
    const security::LegacyPassword legacy{rdp_b_, false, "saved-before"};
    ASSERT_EQ(
        peers::run({"sh", "-c",
                    "printf %s " + legacy.secret + " | secret-tool store --label=old service " +
                        security::SECRET_SERVICE_NAME + " username " + security::secret_user_for(rdp_b_)}),
        0);

    select(rdp_b_);
    QQuickItem *rdp = view("view_ServerInspector");
    ASSERT_NE(rdp, nullptr);
    ASSERT_TRUE(pump_until([&] { return ui.entry_loaded(); }, 10s));
    EXPECT_EQ(field_text("address_field", rdp), "127.0.0.1");
    EXPECT_EQ(field_text("password_field", rdp), "");
    EXPECT_EQ(ui.text_of("storage_text", rdp), "Not Saved");
    security::delete_password({"another-store", rdp_b_});
    EXPECT_TRUE(security::delete_legacy_password(legacy));
}

// A secret service that takes the call and never answers: the rest of the entry shows at once,
// the password says it is being read and Connect waits for it. A password typed meanwhile is the
// form's own: Connect may use it, Save stores it, and the keyring's late answer does not replace
// it. The RDP and the VNC form alike.
TEST_F(StoreKeyringEndToEnd, APasswordTypedWhileTheKeyringIsSlowIsTheOneSaved) {
    const int vnc = [&] {
        std::lock_guard lock(store_->mutex);
        const int id = store_->db.add_server_with_protocol("Lab screen", -1, "VNC").value();
        db::VncDetails details;
        details.ip = "127.0.0.3";
        EXPECT_TRUE(store_->db.update_vnc_details(id, details));
        EXPECT_TRUE(app::tree::refresh_servers_list(ui.window, store_->db));
        return id;
    }();
    ui.settle();
    struct Case {
        int id;
        const char *view;
        const char *address_field;
        const char *address;
    };
    const Case cases[] = {{rdp_a_, "view_ServerInspector", "address_field", "127.0.0.2"},
                          {vnc, "view_VncInspector", "host_field", "127.0.0.3"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.view);
        ASSERT_TRUE(security::save_password(store_->secret_owner(c.id), "pw-in-keyring",
                                            security::local_copy_revision("")));
        struct Resume {
            ~Resume() { keyring().resume(); }
        } resume;
        const auto note = [&](QQuickItem *form) {
            QQuickItem *text = ui.find("storage_text", form);
            return text ? text->property("text").toString() : QString();
        };
        const QString reading = QString::fromUtf8("Reading the password from the keyring\u2026");

        // Untouched, the field takes the keyring's answer once it comes.
        keyring().stall();
        select(c.id);
        QQuickItem *form = view(c.view);
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(pump_until([&] { return !ui.window.get_server_details_loading(); }, 10s));
        EXPECT_EQ(field_text(c.address_field, form), c.address);
        EXPECT_EQ(note(form), reading);
        EXPECT_FALSE(enabled("connect_button", form)) << "Connect waits for the password";
        keyring().resume();
        ASSERT_TRUE(pump_until([&] { return ui.entry_loaded(); }, 20s));
        EXPECT_EQ(field_text("password_field", form), "pw-in-keyring");
        EXPECT_TRUE(enabled("connect_button", form));

        select(ssh_);
        keyring().stall();
        select(c.id);
        form = view(c.view);
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(pump_until([&] { return !ui.window.get_server_details_loading(); }, 10s));
        EXPECT_EQ(note(form), reading);
        ui.click(ui.find("fi", ui.find("password_field", form)));
        ui.type("typed");
        EXPECT_EQ(field_text("password_field", form), "typed");
        EXPECT_NE(note(form), reading) << "nothing is being read for the form any more";
        EXPECT_TRUE(enabled("connect_button", form));
        ui.click(ui.find("save_button", form));
        ASSERT_TRUE(pump_until([&] {
            std::lock_guard lock(store_->mutex);
            const auto stored = store_->db.get_server_password(c.id);
            return stored && *stored == "typed";
        })) << "the store's own copy, written while the keyring still does not answer";

        keyring().resume();
        ASSERT_TRUE(pump_until([&] { return !ui.window.get_server_details_saving(); }, 30s));
        ASSERT_TRUE(peers::finish_store_writes(*store_));
        ui.settle(200);
        EXPECT_EQ(field_text("password_field", form), "typed") << "the late answer replaced what was typed";
        EXPECT_EQ(peers::keyring_password(store_->secret_owner(c.id)), std::optional<std::string>("typed"));
        select(ssh_);
        select(c.id);
        ASSERT_TRUE(pump_until([&] { return ui.entry_loaded(); }, 10s));
        EXPECT_EQ(ui.window.get_server_password(), "typed");
    }
}

// Typed while the store is held, a search says why it could not run and shows its rows once the
// store answers; a duplicate waits on the writer and then opens the rename popup on the copy.
TEST_F(StoreKeyringEndToEnd, SearchAndDuplicateWaitForAHeldStoreWithTheWindowFree) {
    auto other = hold_store();
    ui.click(ui.item("search-input"));
    ui.type("web");
    ASSERT_TRUE(pump_until([&] { return ui.item("search_status")->isVisible(); }, 15s));
    EXPECT_EQ(ui.text_of("search_status"),
              "The search could not run: The connection store is locked by another program. It runs again as "
              "soon as the store answers.");
    ui.screenshot("sidebar-search-store-held.png");
    other->exec("ROLLBACK");
    ASSERT_TRUE(pump_until([&] { return !ui.item("search_status")->isVisible(); }, 15s));
    ASSERT_EQ(ui.window.servers_rows().size(), 1u);
    EXPECT_EQ(ui.window.servers_rows()[0].name, "Web shell");

    ui.retype(ui.item("search-input"), "");
    ASSERT_TRUE(pump_until([&] { return ui.window.servers_rows().size() == 3; }));
    select(rdp_b_);
    other = hold_store();
    const auto asked = std::chrono::steady_clock::now();
    ui.click(ui.find("dup-ta", row(rdp_b_)));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s) << "the window waited for the store";
    EXPECT_EQ(ui.quick()->property("rename_popup").value<QObject *>(), nullptr);
    std::this_thread::sleep_for(1s);
    other->exec("ROLLBACK");
    ASSERT_TRUE(
        pump_until([&] { return ui.quick()->property("rename_popup").value<QObject *>() != nullptr; }));
    EXPECT_EQ(ui.in_popup("rename_popup", "name_input")->property("text").toString(), "Office B (copy)");
    EXPECT_EQ(ui.window.get_selected_server_name(), "Office B (copy)");
}

// The store file renamed or deleted while the window is open (a file manager, a clean-up): Save
// says what happened and that a restart shows what is on disk, not that the store is read-only.
TEST_F(StoreKeyringEndToEnd, ASaveAfterTheStoreFileWasMovedOrRemovedSaysWhatHappened) {
    namespace fs = std::filesystem;
    const fs::path file = home() / "data" / "quintaris" / db::STORE_FILE_NAME;
    const fs::path aside = home() / "rdp_state.db.kept";
    select(rdp_a_);
    ASSERT_TRUE(pump_until([&] { return ui.entry_loaded(); }));
    QQuickItem *rdp = view("view_ServerInspector");
    ASSERT_NE(rdp, nullptr);
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "moved");
        if (removed)
            fs::remove(file);
        else
            fs::rename(file, aside);
        ui.click(ui.find("fi", ui.find("username_field", rdp)));
        ui.type("2");
        ui.click(ui.find("save_button", rdp));
        ASSERT_TRUE(pump_until([&] { return !ui.window.get_connection_error().isEmpty(); }));
        EXPECT_EQ(
            ui.window.get_connection_error(),
            "Could not save the connection settings. Please try again.\n\nThe connection store file was "
            "moved or removed while Quintaris was running. Restart Quintaris to see what is on disk.");
        ui.screenshot(removed ? "save-store-removed.png" : "save-store-moved.png");
        ui.window.set_connection_error("");
        ui.settle();
        if (!removed) fs::rename(aside, file);
    }
}

// The same with the data directory on a small disk of its own, which a test may fill, and a VNC
// entry beside the others.
class StoreKeyringOnASmallDisk : public StoreKeyringEndToEnd {
protected:
    std::filesystem::path home() const override { return disk_.path(); }
    void before_the_window(db::Database &db) override {
        vnc_ = db.add_server_with_protocol("Lab screen", -1, "VNC").value();
        db::VncDetails details;
        details.ip = "127.0.0.3";
        details.username = "bob";
        ASSERT_TRUE(db.update_vnc_details(vnc_, details));
    }

    // Types the user name and the password into the form and clicks Save.
    void save_as(QQuickItem *form, const QString &username, const QString &password) {
        ui.retype(ui.find("fi", ui.find("username_field", form)), username);
        ui.retype(ui.find("fi", ui.find("password_field", form)), password);
        ui.click(ui.find("save_button", form));
    }

    peers::Tmpfs disk_{1 << 20};
    int vnc_ = 0;
};

// A Save that a full disk refuses, with no key to make a local copy with (as on a fresh home that
// has filled up): the dialog says the settings were not saved, and neither they nor the new
// password are kept anywhere; the form shows again what was saved before, the password from the
// keyring included. Both or neither, in the RDP and the VNC form alike.
TEST_F(StoreKeyringOnASmallDisk, ASaveTheDiskRefusesKeepsNeitherTheSettingsNorThePassword) {
    namespace fs = std::filesystem;
    struct Case {
        int id;
        const char *view;
        const char *saved;
        // Where the form says the password is kept, first with no local copy, then read again;
        // nullptr where the form does not say.
        const char *kept_first;
        const char *kept_later;
    };
    const Case cases[] = {{rdp_a_, "view_ServerInspector", "Saved \u2713",
                           "Saved in OS Keyring (Local Fallback failed)", "Saved in OS Keyring"},
                          {vnc_, "view_VncInspector", "Saved", nullptr, nullptr}};
    const fs::path key = home() / "data" / "quintaris" / security::KEY_FILE_NAME;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.view);
        // A key that may not be used: the first save keeps its password in the keyring alone.
        std::ofstream(key) << std::string(security::LOCAL_KEY_SIZE, 'k');
        fs::permissions(key, fs::perms(0640));
        select(c.id);
        ASSERT_TRUE(pump_until([&] { return ui.entry_loaded(); }));
        QQuickItem *form = view(c.view);
        ASSERT_NE(form, nullptr);
        save_as(form, "carol", "first");
        ASSERT_TRUE(pump_until([&] { return ui.window.get_save_feedback() == QString::fromUtf8(c.saved); }));
        if (c.kept_first) EXPECT_EQ(ui.text_of("storage_text", form), c.kept_first);

        fs::remove(key);
        disk_.fill();
        save_as(form, "dave", "second");
        ASSERT_TRUE(pump_until([&] { return !ui.window.get_connection_error().isEmpty(); }));
        EXPECT_EQ(ui.window.get_connection_error(),
                  "Could not save the connection settings. Please try again.\n\nThe disk is full.");
        ui.screenshot((std::string("save-disk-full-") + c.view + ".png").c_str());
        ui.window.set_connection_error("");
        ASSERT_TRUE(pump_until([&] { return !ui.window.get_server_details_saving(); }));
        EXPECT_EQ(peers::keyring_passwords(store_->secret_owner(c.id)), std::vector<std::string>{"first"});

        select(ssh_);
        select(c.id);
        ASSERT_TRUE(pump_until([&] { return ui.entry_loaded(); }));
        form = view(c.view);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(field_text("username_field", form), "carol");
        EXPECT_EQ(field_text("password_field", form), "first");
        if (c.kept_later) EXPECT_EQ(ui.text_of("storage_text", form), c.kept_later);
        disk_.empty();
    }
}

// Passwords kept only in the store's local copies, and the key of those copies gone since the
// last run.
class StoreKeyringAfterTheKeyWentAway : public StoreKeyringEndToEnd {
protected:
    void before_the_window(db::Database &db) override {
        ASSERT_TRUE(db.update_server_password(rdp_a_, "pw-a"));
        ASSERT_TRUE(db.update_server_password(rdp_b_, "pw-b"));
        ASSERT_TRUE(std::filesystem::remove(key_file()));
    }
    std::filesystem::path key_file() const { return home() / "data" / "quintaris" / security::KEY_FILE_NAME; }
    // Selects the RDP entry and returns its form once it shows no password and "Not Saved".
    QQuickItem *shows_no_password(int id) {
        select(id);
        if (!pump_until([&] { return ui.entry_loaded(); })) return nullptr;
        QQuickItem *form = view("view_ServerInspector");
        if (!form) return nullptr;
        EXPECT_EQ(field_text("password_field", form), "");
        EXPECT_EQ(ui.text_of("storage_text", form), "Not Saved");
        return form;
    }
    // The notice, once it shows (saved as `shot`), and then dismissed as the user does.
    QString notice(const char *shot = "local-key-replaced.png") {
        if (!pump_until([&] { return ui.find("err_dismiss") != nullptr; })) return {};
        const QString shown =
            ui.window.get_connection_error_title() + "\n" + ui.window.get_connection_error();
        ui.screenshot(shot);
        ui.click(ui.find("err_dismiss"));
        ui.settle();
        return shown;
    }
};

// A key that went away is replaced with a word: the window says so at the start, naming the
// connections whose passwords can no longer be read, and only once; a key cut short later is
// kept aside and told the same way when the next password is read. A password saved then is
// kept with the new key.
TEST_F(StoreKeyringAfterTheKeyWentAway, TheWindowTellsOnceThatTheLocalKeyWasReplaced) {
    const QString key = QString::fromStdString(key_file().string());
    const QString names = QString::fromUtf8(
        "The passwords of \u201cOffice A\u201d and \u201cOffice B\u201d kept with the old key can no longer "
        "be "
        "read here. Where the OS keyring does not hold a password either, its connection shows \u201cNot "
        "Saved\u201d: type the password again and save.");
    EXPECT_EQ(notice(), "Password key replaced\nThe key of the passwords Quintaris keeps on this computer, " +
                            key + ", was missing, so a new one was made. " + names);
    QQuickItem *rdp = shows_no_password(rdp_a_);
    ASSERT_NE(rdp, nullptr);
    EXPECT_TRUE(ui.window.get_connection_error().isEmpty()) << "told twice";

    std::filesystem::resize_file(key_file(), 7);
    select(rdp_b_);
    const QString told = notice();
    EXPECT_TRUE(
        told.startsWith("Password key replaced\nThe key of the passwords Quintaris keeps on this "
                        "computer, " +
                        key + ", was damaged: it was moved aside to " + key + ".corrupt-"))
        << told.toStdString();
    EXPECT_TRUE(told.endsWith(" and a new one was made. " + names)) << told.toStdString();
    ASSERT_TRUE(pump_until([&] { return ui.entry_loaded(); }));
    rdp = view("view_ServerInspector");
    ASSERT_NE(rdp, nullptr);
    ui.retype(ui.find("fi", ui.find("password_field", rdp)), "pw-b again");
    ui.click(ui.find("save_button", rdp));
    ASSERT_TRUE(pump_until([&] { return !ui.window.get_server_details_saving(); }));
    ASSERT_TRUE(peers::finish_store_writes(*store_));
    select(rdp_a_);
    select(rdp_b_);
    ASSERT_TRUE(pump_until([&] { return ui.entry_loaded(); }));
    EXPECT_EQ(ui.window.get_server_password(), "pw-b again");
    EXPECT_TRUE(ui.window.get_connection_error().isEmpty()) << "told twice";
    std::lock_guard lock(store_->mutex);
    EXPECT_EQ(store_->db.get_server_password(rdp_b_).value(), "pw-b again") << "kept with the new key";
}

// The same passwords, and in the key file's place another valid key, as when the home folder was
// restored from elsewhere or the key copied from another computer.
class StoreKeyringWithAnotherKey : public StoreKeyringAfterTheKeyWentAway {
protected:
    void before_the_window(db::Database &db) override {
        ASSERT_TRUE(db.update_server_password(rdp_a_, "pw-a"));
        ASSERT_TRUE(db.update_server_password(rdp_b_, "pw-b"));
        std::ofstream(key_file(), std::ios::binary | std::ios::trunc)
            << std::string(security::LOCAL_KEY_SIZE, '\x42');
    }
};

// The window says at the start that the key is not the one the passwords were kept with, naming
// the connections whose passwords it cannot read, once; their forms show "Not Saved", and a
// password saved then is kept with the key there is.
TEST_F(StoreKeyringWithAnotherKey, TheWindowTellsOnceThatTheKeyIsAnotherOne) {
    EXPECT_EQ(notice("local-key-another.png"),
              "Password key replaced\nThe key of the passwords Quintaris keeps on this computer, " +
                  QString::fromStdString(key_file().string()) +
                  QString::fromUtf8(
                      ", is not the key they were kept with: another one took its place, as when a home "
                      "folder is restored from elsewhere or the key is copied from another computer. The "
                      "passwords of \u201cOffice A\u201d and \u201cOffice B\u201d kept with the old key can "
                      "no longer be read here. Where the OS keyring does not hold a password either, its "
                      "connection shows \u201cNot Saved\u201d: type the password again and save."));
    QQuickItem *rdp = shows_no_password(rdp_a_);
    ASSERT_NE(rdp, nullptr);
    ui.retype(ui.find("fi", ui.find("password_field", rdp)), "pw-a again");
    ui.click(ui.find("save_button", rdp));
    ASSERT_TRUE(pump_until([&] { return !ui.window.get_server_details_saving(); }));
    ASSERT_TRUE(peers::finish_store_writes(*store_));
    EXPECT_NE(shows_no_password(rdp_b_), nullptr);
    select(rdp_a_);
    ASSERT_TRUE(pump_until([&] { return ui.entry_loaded(); }));
    EXPECT_EQ(ui.window.get_server_password(), "pw-a again");
    EXPECT_TRUE(ui.window.get_connection_error().isEmpty()) << "told twice";
}

// The same passwords, and in the key file's place a folder: a key file there that cannot be read.
class StoreKeyringWithAnUnreadableKey : public StoreKeyringAfterTheKeyWentAway {
protected:
    void before_the_window(db::Database &db) override {
        ASSERT_TRUE(db.update_server_password(rdp_a_, "pw-a"));
        ASSERT_TRUE(db.update_server_password(rdp_b_, "pw-b"));
        std::ifstream in(key_file(), std::ios::binary);
        key_.assign(std::istreambuf_iterator<char>(in), {});
        std::filesystem::remove(key_file());
        std::filesystem::create_directory(key_file());
    }
    std::string key_;
};

// The window says at the start that the key cannot be read, and why in the system's words, naming
// the connections whose passwords it keeps from being read, once; their forms show "Not Saved", and
// nothing is written over the key: once it is the key again, the passwords show again.
TEST_F(StoreKeyringWithAnUnreadableKey, TheWindowTellsOnceWhyTheKeyCannotBeRead) {
    EXPECT_EQ(
        notice("local-key-unreadable.png"),
        "Password key cannot be read\nThe key of the passwords Quintaris keeps on this computer, " +
            QString::fromStdString(key_file().string()) + ", cannot be read (" +
            QString::fromUtf8(std::strerror(EISDIR)) +
            QString::fromUtf8(
                "), so the passwords of \u201cOffice A\u201d and \u201cOffice B\u201d kept with it cannot "
                "be read here. Nothing was written over it: once the file can be read again (as when a "
                "home folder that came back with another owner is given back to you), the passwords "
                "are read again at once. Until then, where the OS keyring does not hold a password "
                "either, its connection shows \u201cNot Saved\u201d."));
    ASSERT_NE(shows_no_password(rdp_a_), nullptr);
    ASSERT_NE(shows_no_password(rdp_b_), nullptr);
    EXPECT_TRUE(ui.window.get_connection_error().isEmpty()) << "told twice";
    EXPECT_TRUE(std::filesystem::is_directory(key_file()));
    EXPECT_TRUE(std::filesystem::is_empty(key_file()));

    std::filesystem::remove(key_file());
    std::ofstream(key_file(), std::ios::binary) << key_;
    std::filesystem::permissions(key_file(), std::filesystem::perms(0600));
    select(rdp_a_);
    ASSERT_TRUE(pump_until([&] { return ui.entry_loaded(); }));
    EXPECT_EQ(ui.window.get_server_password(), "pw-a");
    EXPECT_TRUE(ui.window.get_connection_error().isEmpty()) << "the key of the copies came back";
}

}  // namespace
