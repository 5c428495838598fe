#include <gtest/gtest.h>

#include "peers/keyring.h"
#include "peers/log_capture.h"
#include "security/secrets.h"
#include "tree_fixture.h"

namespace {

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
        server("next", work);
        server("top");
        window_.set_active_connection_tab(3);
        window_.set_save_feedback("Saved");
        window_.invoke_duplicate_item(source);
        EXPECT_EQ(rows(), "Work/0 src/1 src (copy)/1 next/1 top/0");
        const int copy = window_.get_selected_server_id();
        EXPECT_NE(copy, source);
        EXPECT_EQ(window_.get_selected_server_name(), "src (copy)");
        EXPECT_FALSE(window_.get_selected_is_folder());
        EXPECT_EQ(window_.get_selected_protocol(), c.protocol);
        EXPECT_EQ(window_.get_active_connection_tab(), -1);
        EXPECT_EQ(window_.get_save_feedback(), "Saved");
        EXPECT_EQ(loads_, std::vector<std::string>{std::string(c.load) + " " + std::to_string(copy)});
    }
}

TEST_F(TreeTest, DuplicateOfACopyAppendsTheSuffixAgain) {
    int32_t source = server("box");
    window_.invoke_duplicate_item(source);
    window_.invoke_duplicate_item(window_.get_selected_server_id());
    EXPECT_EQ(rows(), "box/0 box (copy)/0 box (copy) (copy)/0");
}

TEST_F(TreeTest, DuplicateRefusesFoldersMissingIdsAndStoreFailures) {
    int32_t work = folder("Work");
    int32_t box = server("box");
    select(work, "Work", true);
    refresh();
    peers::LogCapture log;
    window_.invoke_duplicate_item(work);
    window_.invoke_duplicate_item(777);
    EXPECT_TRUE(log.lines().empty());

    block("BEFORE INSERT ON servers");
    window_.invoke_duplicate_item(box);
    EXPECT_TRUE(log.contains("error Failed to duplicate connection: "))
        << testing::PrintToString(log.lines());
    exec("DROP TRIGGER blocked");
    break_listing();
    window_.invoke_duplicate_item(box);
    EXPECT_TRUE(log.contains("error Failed to read connections for duplicate: "));

    EXPECT_EQ(rows(), "Work/0 box/0");
    EXPECT_EQ(window_.get_selected_server_id(), work);
    EXPECT_TRUE(loads_.empty());
}

class DeleteTest : public TreeTest {
protected:
    void SetUp() override {
        peers::process_keyring(peers::Keyring::SecretService::Running);
        TreeTest::SetUp();
    }
};

TEST_F(DeleteTest, DeletingAFolderRemovesTheSecretsOfEverythingInIt) {
    int32_t work = folder("Work");
    int32_t nested = folder("Nested", work);
    int32_t a = server("a", work);
    int32_t b = server("b", nested, "SSH");
    int32_t keep = server("keep");
    for (int32_t id : {a, b, keep}) ASSERT_TRUE(security::save_password(id, "pw" + std::to_string(id)));
    window_.invoke_delete_item(work);
    EXPECT_EQ(rows(), "keep/0");
    for (int32_t id : {a, b}) EXPECT_EQ(security::get_password(id).value(), std::nullopt) << id;
    EXPECT_EQ(security::get_password(keep).value(), std::optional<std::string>("pw" + std::to_string(keep)));
}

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
        window_.set_selected_protocol(selected == "inner" ? "SSH" : "RDP");
        const int before = window_.get_selected_server_id();
        window_.invoke_delete_item(c.delete_folder ? f : inner);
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

TEST_F(DeleteTest, FailedDeleteKeepsEntriesPasswordsAndSelection) {
    int32_t work = folder("Work");
    int32_t a = server("a", work);
    ASSERT_TRUE(security::save_password(a, "secret"));
    select(a, "a", false);
    refresh();
    block("BEFORE DELETE ON servers");
    peers::LogCapture log;
    window_.invoke_delete_item(work);
    EXPECT_TRUE(log.contains("error Failed to delete server recursive: "))
        << testing::PrintToString(log.lines());
    EXPECT_EQ(rows(), "Work/0 a/1");
    EXPECT_EQ(window_.get_selected_server_id(), a);
    EXPECT_EQ(security::get_password(a).value(), std::optional<std::string>("secret"));
}

}  // namespace
