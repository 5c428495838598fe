/*
 * Checks duplicating and deleting tree entries, including what happens while another program holds
 * the store. A window call only asks for the edit; the store is changed on a writer thread, and
 * rows, selection, loads and rename offer follow once it has answered, so the tests call
 * finish_writes before reading results. To hold the store, a second SQLite connection opens the
 * same file and starts an exclusive transaction; whether it rolls back before or after
 * finish_writes decides if the edit succeeds or times out. Delete tests also use a keyring,
 * because passwords live outside the store and have to go with their entries.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/sqlite_file.h"
#include "peers/keyring.h"
#include "peers/log_capture.h"
#include "peers/stored_secrets.h"
#include "security/secrets.h"
#include "tree_fixture.h"

namespace {

// The copy goes directly below its source, is selected, loaded once in the inspector of its
// protocol and offered for renaming. Unlike adding a connection, duplicating leaves the save
// feedback as it was.
TEST_F(TreeTest, DuplicateGoesBelowItsSourceAndOpensInItsInspector) {
    struct Case {
        const char *protocol;
        const char *load;
    };
    for (const Case &c : {Case{"RDP", "RDP"}, Case{"SSH", "SSH"}, Case{"VNC", "VNC"}}) {
        SCOPED_TRACE(c.protocol);
        exec("DELETE FROM servers");
        loads_.clear();
        int32_t work = folder("Work");
        int32_t source = server("src", work, c.protocol);
        // A later sibling and a top-level entry show that the copy goes right after its source,
        // not to the end of the folder or of the tree.
        server("next", work);
        server("top");
        window_.set_active_connection_tab(3);
        window_.set_save_feedback("Saved");
        window_.invoke_duplicate_item(source);
        ASSERT_TRUE(finish_writes());
        EXPECT_EQ(rows(), "Work/0 src/1 src (copy)/1 next/1 top/0");
        const int copy = window_.get_selected_server_id();
        EXPECT_NE(copy, source);
        EXPECT_EQ(window_.get_selected_server_name(), "src (copy)");
        EXPECT_FALSE(window_.get_selected_is_folder());
        EXPECT_EQ(window_.get_selected_protocol(), c.protocol);
        EXPECT_EQ(window_.get_active_connection_tab(), -1);
        EXPECT_EQ(window_.get_save_feedback(), "Saved");
        EXPECT_EQ(loads_, std::vector<std::string>{std::string(c.load) + " " + std::to_string(copy)});
        EXPECT_EQ(window_.get_rename_offer_id(), copy);
    }
}

// Duplicate waits for a store held by another program on the writer thread, like every edit:
// the window goes on at once, and once the store has made the copy it is selected, loaded and
// offered for renaming.
TEST_F(TreeTest, ADuplicateThatWaitsForAHeldStoreLeavesTheWindowFree) {
    int32_t source = server("src");
    refresh();
    SQLite::Database other((dir_.path() / "quintaris" / db::STORE_FILE_NAME).string(),
                           SQLite::OPEN_READWRITE);
    // An exclusive transaction keeps other connections from writing, so the duplicate has to wait
    // in SQLite's busy handling until the rollback.
    other.exec("BEGIN EXCLUSIVE");
    const auto asked = std::chrono::steady_clock::now();
    window_.invoke_duplicate_item(source);
    // Half the busy time-out separates the two outcomes: a call that waited for the store itself
    // would need the whole time-out, as the lock is still held here.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, common::BUSY_TIMEOUT / 2) << "the window waited";
    EXPECT_EQ(window_.get_rename_offer_id(), -1);
    // Gives the writer time to run into the lock. The rollback then has to come before
    // finish_writes, or the copy would wait out the time-out and fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.exec("ROLLBACK");
    ASSERT_TRUE(finish_writes());
    const int copy = window_.get_selected_server_id();
    EXPECT_NE(copy, source);
    EXPECT_EQ(window_.get_selected_server_name(), "src (copy)");
    EXPECT_EQ(window_.get_rename_offer_id(), copy);
    EXPECT_EQ(loads_, std::vector<std::string>{"RDP " + std::to_string(copy)});
    EXPECT_EQ(rows(), "src/0 src (copy)/0");
}

// The suffix is added to whatever name the source has, without looking for one already there, and
// each copy lands below the entry it was made from.
TEST_F(TreeTest, DuplicateOfACopyAppendsTheSuffixAgain) {
    int32_t source = server("box");
    window_.invoke_duplicate_item(source);
    ASSERT_TRUE(finish_writes());
    window_.invoke_duplicate_item(window_.get_selected_server_id());
    ASSERT_TRUE(finish_writes());
    EXPECT_EQ(rows(), "box/0 box (copy)/0 box (copy) (copy)/0");
}

// Folders and unknown ids are ignored without a log line, while a failing store is logged. In each
// case rows, selection, loads and rename offer stay as they were.
TEST_F(TreeTest, DuplicateRefusesFoldersMissingIdsAndStoreFailures) {
    int32_t work = folder("Work");
    int32_t box = server("box");
    select(work, "Work", true);
    refresh();
    peers::LogCapture log;
    window_.invoke_duplicate_item(work);
    ASSERT_TRUE(finish_writes());
    window_.invoke_duplicate_item(777);
    ASSERT_TRUE(finish_writes());
    EXPECT_TRUE(log.lines().empty());

    block("BEFORE INSERT ON servers");
    window_.invoke_duplicate_item(box);
    ASSERT_TRUE(finish_writes());
    EXPECT_TRUE(log.contains("error Failed to duplicate connection: "))
        << testing::PrintToString(log.lines());
    // Inserts must work again before the listing is broken, so that the second failure can only
    // come from reading the source; it has a message of its own.
    exec("DROP TRIGGER blocked");
    break_listing();
    window_.invoke_duplicate_item(box);
    ASSERT_TRUE(finish_writes());
    EXPECT_TRUE(log.contains("error Failed to read connections for duplicate: "));

    EXPECT_EQ(rows(), "Work/0 box/0");
    EXPECT_EQ(window_.get_selected_server_id(), work);
    EXPECT_TRUE(loads_.empty());
    EXPECT_EQ(window_.get_rename_offer_id(), -1);
}

// Adds a running secret service to the tree fixture, so that passwords can be saved and looked up
// by the store's owner for an entry id.
class DeleteTest : public TreeTest {
protected:
    void SetUp() override {
        // The keyring is set up before the base fixture, so it is already there when the store and
        // window are made.
        peers::process_keyring(peers::Keyring::SecretService::Running);
        TreeTest::SetUp();
    }
    std::optional<std::string> keyring_password(int32_t id) {
        return peers::keyring_password(store_->secret_owner(id));
    }
};

TEST_F(DeleteTest, DeletingAFolderRemovesTheSecretsOfEverythingInIt) {
    int32_t work = folder("Work");
    int32_t nested = folder("Nested", work);
    int32_t a = server("a", work);
    int32_t b = server("b", nested, "SSH");
    int32_t keep = server("keep");
    // Each password contains its entry's id, so a mix-up between entries would show. The one for
    // keep, outside the deleted folder, has to survive.
    for (int32_t id : {a, b, keep})
        ASSERT_TRUE(security::save_password(store_->secret_owner(id), "pw" + std::to_string(id), "rev"));
    window_.invoke_delete_item(work);
    ASSERT_TRUE(finish_writes());
    EXPECT_EQ(rows(), "keep/0");
    // The secrets go on a thread of their own, after the tree has changed.
    auto gone = [&] {
        for (int32_t id : {a, b})
            if (keyring_password(id)) return false;
        return true;
    };
    // finish_writes covers the store but not the thread that removes secrets, so this polls every
    // 20 ms and gives up after 30 seconds. A plain check here would depend on timing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!gone() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(gone());
    EXPECT_EQ(keyring_password(keep), std::optional<std::string>("pw" + std::to_string(keep)));
}

// Deleting clears the selection if the selected entry is the deleted one or lies inside it; a
// selection elsewhere is kept.
TEST_F(DeleteTest, SelectionGoesWithAnyDeletedEntry) {
    struct Case {
        const char *what;
        bool delete_folder;
        const char *selected;  // "folder", "inner", "other"
        bool cleared;
    };
    const Case cases[] = {
        {"the selected connection itself", false, "inner", true},
        {"the selected folder itself", true, "folder", true},
        {"a folder holding the selected connection", true, "inner", true},
        {"an entry that is not selected", false, "other", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM servers");
        int32_t f = folder("F");
        int32_t inner = server("inner", f, "SSH");
        int32_t other = server("other");
        const std::string selected = c.selected;
        if (selected == "folder") select(f, "F", true);
        if (selected == "inner") select(inner, "inner", false);
        if (selected == "other") select(other, "other", false);
        // A protocol other than the RDP expected after clearing is set for the inner connection,
        // so the reset is really seen in those rounds.
        window_.set_selected_protocol(selected == "inner" ? "SSH" : "RDP");
        const int before = window_.get_selected_server_id();
        window_.invoke_delete_item(c.delete_folder ? f : inner);
        ASSERT_TRUE(finish_writes());
        if (c.cleared) {
            // Cleared whole: no nameless folder and no protocol of a gone entry stays behind.
            EXPECT_EQ(window_.get_selected_server_id(), -1);
            EXPECT_EQ(window_.get_selected_server_name(), "");
            EXPECT_FALSE(window_.get_selected_is_folder());
            EXPECT_EQ(window_.get_selected_protocol(), "RDP");
        } else {
            EXPECT_EQ(window_.get_selected_server_id(), before);
            EXPECT_EQ(window_.get_selected_server_name(), "other");
        }
    }
}

// The refused delete must leave everything in place, the password included: removing secrets
// before the store has agreed would leave a connection without its password.
TEST_F(DeleteTest, FailedDeleteKeepsEntriesPasswordsAndSelection) {
    int32_t work = folder("Work");
    int32_t a = server("a", work);
    ASSERT_TRUE(security::save_password(store_->secret_owner(a), "secret", "rev"));
    select(a, "a", false);
    refresh();
    // Only deletes are refused, so the password saved above and the listing are not affected by
    // the trigger.
    block("BEFORE DELETE ON servers");
    peers::LogCapture log;
    window_.invoke_delete_item(work);
    ASSERT_TRUE(finish_writes());
    EXPECT_TRUE(log.contains("error Failed to delete server recursive: "))
        << testing::PrintToString(log.lines());
    EXPECT_EQ(window_.get_connection_error_title(), "Could not delete");
    // Only the fixed first paragraph is compared; the cause after the blank line comes from the
    // store.
    EXPECT_TRUE(window_.get_connection_error().startsWith("Nothing was deleted.\n\n"))
        << window_.get_connection_error().toStdString();
    EXPECT_EQ(rows(), "Work/0 a/1");
    EXPECT_EQ(window_.get_selected_server_id(), a);
    EXPECT_EQ(keyring_password(a), std::optional<std::string>("secret"));
}

TEST_F(DeleteTest, ADeleteThatWaitsForALockedStoreLeavesTheWindowFreeAndNamesTheLock) {
    int32_t a = server("a");
    refresh();
    // Another connection holds the store for longer than the busy time-out.
    SQLite::Database other((dir_.path() / "quintaris" / db::STORE_FILE_NAME).string(),
                           SQLite::OPEN_READWRITE);
    other.exec("BEGIN EXCLUSIVE");
    const auto asked = std::chrono::steady_clock::now();
    window_.invoke_delete_item(a);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, common::BUSY_TIMEOUT / 2)
        << "the window waited for the store";
    // The lock is still held while this waits, so the delete runs into the busy time-out and
    // fails. With the rollback first, as in the duplicate test, it would succeed.
    ASSERT_TRUE(finish_writes());
    other.exec("ROLLBACK");
    EXPECT_EQ(window_.get_connection_error_title(), "Could not delete");
    EXPECT_TRUE(window_.get_connection_error().endsWith("The connection store is locked by another program."))
        << window_.get_connection_error().toStdString();
    EXPECT_EQ(rows(), "a/0");
}

// Edits queue behind the blocked delete instead of waiting in the window, and are made in the
// order asked once the lock is gone.
TEST_F(DeleteTest, EditsAndSearchesAskedWhileAWriteWaitsForTheStoreLeaveTheWindowFree) {
    int32_t work = folder("Work");
    int32_t a = server("a", work);
    int32_t b = server("b");
    int32_t gone = server("gone");
    refresh();
    // Another connection holds the store; the delete waits for it on the writer, holding the store.
    SQLite::Database other((dir_.path() / "quintaris" / db::STORE_FILE_NAME).string(),
                           SQLite::OPEN_READWRITE);
    other.exec("BEGIN EXCLUSIVE");
    window_.invoke_delete_item(gone);
    // Lets the delete reach the writer and block there, so that the calls below meet a store
    // already in use.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // One clock covers all seven calls, so together they must stay under half the busy time-out; a
    // single one waiting for the store would break the limit.
    const auto asked = std::chrono::steady_clock::now();
    window_.invoke_toggle_folder(work);
    window_.invoke_add_folder("Notes");
    window_.invoke_add_server("web");
    window_.invoke_move_item(QString::number(a), -1);
    window_.invoke_edit_item(b, "bee");
    // Two searches in a row: the later one, "be", decides the rows, and of the final names only
    // "bee" contains it.
    window_.invoke_search_changed("b");
    window_.invoke_search_changed("be");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, common::BUSY_TIMEOUT / 2)
        << "the window waited for the store";
    EXPECT_EQ(rows(), "Work/0 a/1 b/0 gone/0") << "nothing is shown before the store took it";

    other.exec("ROLLBACK");
    ASSERT_TRUE(finish_writes());
    // Every edit was made, in the order asked; the last search is what the window shows.
    EXPECT_EQ(rows(), "bee/0");
    // The search hides the other entries, so the edits are checked in the store itself. Sorting
    // makes the check independent of listing order; capitals sort before small letters, hence
    // Notes and Work first.
    auto nodes = db().get_all_nodes().value();
    std::vector<std::string> names;
    for (const auto &node : nodes) names.push_back(node.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Notes", "Work", "a", "bee", "web"}));
    EXPECT_EQ(record(a).parent_id, -1);
    // The folder was created open and toggled once, so it ends closed.
    EXPECT_FALSE(record(work).is_expanded);
}

}  // namespace
