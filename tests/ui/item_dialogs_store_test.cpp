/*
 * Takes one folder and its connections from creation to deletion by sending the sidebar's signals
 * and clicking in the dialogs. Results are read back from the nodes in the database, the rows in
 * the window and the selected id and name. Store writes can outlast the click that starts them, so
 * the checks come after peers::finish_store_writes. The steps of the test build on one another:
 * ids read from the selection after a create or a copy are used by the later steps. Queries and
 * statements run under the store's mutex.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/tree/tree.h"
#include "db/database.h"
#include "peers/keyring.h"
#include "peers/process.h"
#include "peers/store_writes.h"
#include "peers/stored_secrets.h"
#include "security/secrets.h"
#include "ui_harness.h"

// The item dialogs over the real tree controller and a real store file: what the user types and
// clicks ends up in the store and in the rows the sidebar shows.
class ItemDialogsStore : public ::testing::Test {
protected:
    void SetUp() override {
        // Chosen before the store opens; the end of the test saves a password and waits for it to
        // leave the keyring.
        peers::process_keyring(peers::Keyring::SecretService::Running);
        ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
        // open() takes no path, so the environment has to name the temporary directory before this
        // call.
        auto opened = db::Database::open();
        ASSERT_TRUE(opened) << opened.error().joined();
        store_ = std::make_shared<db::SharedStore>(std::move(opened).value());
        // Has to come before the first signal: the handlers installed here carry what the dialogs
        // ask for to store_.
        app::tree::wire(ui.window, store_);
        sidebar = ui.find("sidebar");
    }

    void request(const char *signal) {
        // invokeMethod finds the signal by name and returns false if there is none. A failed
        // ASSERT leaves just this helper; the calling test goes on.
        ASSERT_TRUE(QMetaObject::invokeMethod(sidebar, signal));
        ui.settle();
    }
    QQuickItem *in_popup(const char *handle, const char *name) { return ui.in_popup(handle, name); }
    // Opens a popup, replaces its text by `text` and clicks its action. A blank name leaves the
    // popup open, saying why, and Cancel closes it.
    void submit(const char *signal, const char *handle, const QString &text) {
        request(signal);
        QQuickItem *input = in_popup(handle, "name_input");
        ASSERT_NE(input, nullptr) << handle;
        ui.retype(input, text);
        ui.click(in_popup(handle, "action_button"));
        // The expected outcome follows from the trimmed text: "  Work  " has to close the popup, "
        // " has to leave it open.
        const bool blank = text.trimmed().isEmpty();
        EXPECT_EQ(ui.quick()->property(handle).value<QObject *>() != nullptr, blank) << handle;
        if (blank) {
            EXPECT_TRUE(in_popup(handle, "name_refusal")->isVisible()) << handle;
            ui.click(in_popup(handle, "cancel_button"));
        }
        // Waiting here lets the caller read the store straight after submit().
        ASSERT_TRUE(peers::finish_store_writes(*store_));
    }
    void select(int id) {
        for (const ServerNode &row : ui.window.servers_rows())
            if (row.id == id) {
                // The arguments are taken from the row on show, so the id has to belong to a
                // visible row; an id without one fails below instead of silently keeping the old
                // selection.
                ASSERT_TRUE(QMetaObject::invokeMethod(sidebar, "item_selected", Q_ARG(int, row.id),
                                                      Q_ARG(QString, row.name), Q_ARG(bool, row.is_folder),
                                                      Q_ARG(QString, row.protocol)));
                ui.settle();
                return;
            }
        ADD_FAILURE() << "no row " << id;
    }

    // The rows as "name/depth" words; the stored names and parents as "name<parent".
    std::string rows() const {
        std::string text;
        for (const ServerNode &row : ui.window.servers_rows())
            text += (text.empty() ? "" : " ") + row.name.toStdString() + "/" + std::to_string(row.depth);
        return text;
    }
    std::string stored() {
        std::lock_guard lock(store_->mutex);
        auto nodes = store_->db.get_all_nodes();
        std::string text;
        // A top-level node has parent -1, so a lone folder reads "Work<-1"; an empty store gives
        // "".
        for (const auto &node : nodes.value())
            text += (text.empty() ? "" : " ") + node.name + "<" + std::to_string(node.parent_id);
        return text;
    }
    std::string name_of(int id) {
        std::lock_guard lock(store_->mutex);
        // Kept in a variable because, before C++23, a loop straight over value() of the temporary
        // result would read it after its destruction.
        const std::vector<db::NodeRecord> nodes = store_->db.get_all_nodes().value();
        for (const auto &node : nodes)
            if (node.id == id) return node.name;
        return "(none)";
    }

    UiHarness ui;
    // Declared before store_, so the fixture lets go of its share in the store before the
    // directory object is destroyed.
    peers::TempDir dir_;
    db::Store store_;
    QQuickItem *sidebar = nullptr;
};

TEST_F(ItemDialogsStore, CreateRenameAndDeleteThroughTheDialogs) {
    submit("new_folder_requested", "new_folder_popup", "  Work  ");
    // Creating an entry selects it, which is how the test learns its id.
    const int work = ui.window.get_selected_server_id();
    EXPECT_EQ(stored(), "Work<-1");
    EXPECT_EQ(ui.window.get_selected_server_name(), "Work");

    submit("new_connection_requested", "new_connection_popup", " db ");
    const int db = ui.window.get_selected_server_id();
    EXPECT_EQ(name_of(db), "db");
    EXPECT_EQ(stored(), "Work<-1 db<" + std::to_string(work));
    EXPECT_EQ(rows(), "Work/0 db/1") << "created inside the selected folder, which opens";

    submit("new_folder_requested", "new_folder_popup", "   ");
    EXPECT_EQ(rows(), "Work/0 db/1") << "a blank name creates nothing";

    submit("rename_requested", "rename_popup", "  prod  ");
    EXPECT_EQ(name_of(db), "prod");
    EXPECT_EQ(ui.window.get_selected_server_name(), "prod") << "the stored, trimmed name";
    EXPECT_EQ(rows(), "Work/0 prod/1");

    submit("rename_requested", "rename_popup", "   ");
    EXPECT_EQ(name_of(db), "prod");
    EXPECT_EQ(ui.window.get_selected_server_name(), "prod") << "a blank name changes nothing";

    {
        std::lock_guard lock(store_->mutex);
        // SQLite runs the trigger before an UPDATE that sets name, and ABORT undoes that
        // statement, so the rename reaches the store and fails there.
        store_->db.connection().exec(
            "CREATE TRIGGER refuse BEFORE UPDATE OF name ON servers BEGIN SELECT RAISE(ABORT, 'refused'); "
            "END");
    }
    submit("rename_requested", "rename_popup", "stage");
    EXPECT_EQ(name_of(db), "prod");
    EXPECT_EQ(ui.window.get_selected_server_name(), "prod") << "a refused name is not shown as the selection";
    {
        std::lock_guard lock(store_->mutex);
        // Dropped again, or the later rename to "backup" would be refused too.
        store_->db.connection().exec("DROP TRIGGER refuse");
    }

    ASSERT_TRUE(QMetaObject::invokeMethod(sidebar, "duplicate_requested", Q_ARG(int, db)));
    ASSERT_TRUE(peers::finish_store_writes(*store_));
    // The copy's rename popup opens by itself after the write, so events are handled once more
    // before the selection is read.
    ui.settle();
    const int copy = ui.window.get_selected_server_id();
    ASSERT_NE(copy, db);
    EXPECT_EQ(in_popup("rename_popup", "name_input")->property("text").toString(), "prod (copy)");
    // submit() would send a request of its own; this popup is already open, so its text is
    // selected and replaced by hand.
    ui.click(in_popup("rename_popup", "name_input"));
    QTest::keyClick(ui.quick(), Qt::Key_A, Qt::ControlModifier);
    ui.type("backup");
    ui.click(in_popup("rename_popup", "action_button"));
    ASSERT_TRUE(peers::finish_store_writes(*store_));
    EXPECT_EQ(name_of(copy), "backup");
    EXPECT_EQ(name_of(db), "prod") << "Save renames the copy, not its source";
    EXPECT_EQ(rows(), "Work/0 prod/1 backup/1");

    ASSERT_TRUE(QMetaObject::invokeMethod(sidebar, "duplicate_requested", Q_ARG(int, work)));
    ASSERT_TRUE(peers::finish_store_writes(*store_));
    ui.settle();
    EXPECT_EQ(ui.quick()->property("rename_popup").value<QObject *>(), nullptr) << "a folder is never copied";

    // Gives the copy a password, so that deleting the folder has one to remove from the keyring.
    ASSERT_TRUE(security::save_password(store_->secret_owner(copy), "secret", "revision"));
    select(copy);
    ASSERT_TRUE(QMetaObject::invokeMethod(sidebar, "delete_requested", Q_ARG(int, work),
                                          Q_ARG(QString, "Work"), Q_ARG(bool, true)));
    ui.settle();
    auto *confirmation = ui.find("overlay_DeleteFolderConfirmation")->property("item").value<QQuickItem *>();
    ASSERT_NE(confirmation, nullptr);
    ui.click(ui.find("cancel_button", confirmation));
    EXPECT_EQ(rows(), "Work/0 prod/1 backup/1");

    ASSERT_TRUE(QMetaObject::invokeMethod(sidebar, "delete_requested", Q_ARG(int, work),
                                          Q_ARG(QString, "Work"), Q_ARG(bool, true)));
    ui.settle();
    // Looked up again: cancelling unloaded the earlier item, and the old pointer must not be used.
    confirmation = ui.find("overlay_DeleteFolderConfirmation")->property("item").value<QQuickItem *>();
    ui.click(ui.find("action_button", confirmation));
    ASSERT_TRUE(peers::finish_store_writes(*store_));
    ui.settle();
    EXPECT_EQ(stored(), "");
    EXPECT_EQ(rows(), "");
    // The stored passwords go after the tree has changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 20 ms for at most 30 s. The loop also ends when time runs out, so the check
    // after it decides the result.
    while (peers::keyring_password(store_->secret_owner(copy)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(peers::keyring_password(store_->secret_owner(copy)), std::nullopt);
    EXPECT_EQ(ui.window.get_selected_server_id(), -1) << "the selected connection went with its folder";
}
