#include <gtest/gtest.h>

#include <cstdlib>

#include "app/tree/tree.h"
#include "db/database.h"
#include "peers/process.h"
#include "peers/store_writes.h"
#include "ui_harness.h"

namespace {

// The sidebar over the real tree controller and store: what a person sees after each action.
class SidebarOverStore : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        auto opened = db::Database::open();
        ASSERT_TRUE(opened) << opened.error().joined();
        store = std::make_shared<db::SharedStore>(std::move(opened).value());
        folder = store->db.add_folder("Work", -1).value();
        store->db.add_server("inside", folder).value();
        store->db.add_server("top", -1).value();
        app::tree::wire(ui.window, store);
        ASSERT_TRUE(app::tree::refresh_servers_list(ui.window, store->db));
        ui.settle();
    }

    QStringList names() {
        QStringList shown;
        for (const ServerNode &row : ui.window.servers_rows()) shown << row.name;
        return shown;
    }
    void search(const QString &text) {
        ui.click(ui.find("search-input"));
        ui.type(text);
        ASSERT_TRUE(peers::finish_store_writes(*store));
        ui.settle();
    }
    QQuickItem *focus_of(const QString &name) {
        for (QQuickItem *item : ui.find_all("row-fs"))
            if (item->parentItem()->property("node_name").toString() == name) return item;
        return nullptr;
    }

    peers::TempDir dir;
    db::Store store;
    int32_t folder = 0;
    UiHarness ui;
};

TEST_F(SidebarOverStore, ToggledFolderKeepsTheKeyboardFocus) {
    ui.click(ui.find("row_name", focus_of("Work")));
    ASSERT_TRUE(peers::finish_store_writes(*store));
    EXPECT_EQ(names(), (QStringList{"Work", "inside", "top"}));
    QQuickItem *work = focus_of("Work");
    EXPECT_TRUE(work->hasActiveFocus());

    ui.key(Qt::Key_Space);
    ASSERT_TRUE(peers::finish_store_writes(*store));
    EXPECT_EQ(names(), (QStringList{"Work", "top"})) << "the selected folder closes and is deselected";
    EXPECT_EQ(ui.window.get_selected_server_id(), -1);
    EXPECT_EQ(focus_of("Work"), work) << "the row survived the refresh";
    EXPECT_TRUE(work->hasActiveFocus());

    ui.key(Qt::Key_Return);
    ASSERT_TRUE(peers::finish_store_writes(*store));
    EXPECT_EQ(names(), (QStringList{"Work", "inside", "top"}));
    EXPECT_EQ(ui.window.get_selected_server_id(), folder);
}

TEST_F(SidebarOverStore, TypingFiltersAndClearingRestores) {
    ui.click(ui.find("search-input"));
    ui.type("ins");
    EXPECT_EQ(names(), (QStringList{"inside"}));
    ASSERT_NE(focus_of("inside"), nullptr);
    EXPECT_EQ(ui.find("icon_slot", focus_of("inside"))
                  ->mapToItem(ui.find("row", focus_of("inside")), QPointF())
                  .x(),
              8)
        << "results are not indented";
    ui.click(ui.find("clear-ta"));
    EXPECT_EQ(names(), (QStringList{"Work", "top"}));
}

// Search results acted on with the pointer, as a person leaves it where they clicked: the list
// keeps showing what the search field says, the keyboard stays with the entry clicked, and Delete
// and F2 reach that entry only.
TEST_F(SidebarOverStore, AClickAmongSearchResultsKeepsTheResultsAndTheFocusOnTheEntry) {
    // The result clicked shows where the whole tree shows the folder Work.
    const int32_t target = store->db.add_folder("Target", -1).value();
    store->db.add_server("inside target", target).value();
    search("target");
    ASSERT_EQ(names(), (QStringList{"Target", "inside target"}));

    ui.click(ui.find("row_name", focus_of("Target")));
    ASSERT_TRUE(peers::finish_store_writes(*store));
    EXPECT_EQ(names(), (QStringList{"Target", "inside target"})) << "the search field still says target";
    EXPECT_EQ(ui.window.get_selected_server_id(), target);
    ASSERT_TRUE(focus_of("Target"));
    EXPECT_TRUE(focus_of("Target")->hasActiveFocus());

    ui.key(Qt::Key_Delete);
    EXPECT_EQ(ui.quick()->property("pending_delete_name").toString(), "Target");
    ui.quick()->setProperty("pending_delete_id", -1);
    ui.quick()->setProperty("pending_delete_name", QString());
    ui.key(Qt::Key_F2);
    QQuickItem *name_input = ui.in_popup("rename_popup", "name_input");
    ASSERT_TRUE(name_input);
    EXPECT_EQ(name_input->property("text").toString(), "Target");

    // A rename keeps the results of the search, the renamed entry among them while it matches.
    ui.click(name_input);
    ui.key(Qt::Key_End);
    ui.type(" two");
    ui.click(ui.in_popup("rename_popup", "action_button"));
    ASSERT_TRUE(peers::finish_store_writes(*store));
    EXPECT_EQ(names(), (QStringList{"Target two", "inside target"}));
    EXPECT_EQ(ui.text_of("search-input"), "target");
}

// A connection deleted with its trash button among results: the rows below move up under the
// resting pointer, and the trash button now under it waits until the pointer moves, so a second
// click there deletes nothing; the keyboard stays with the entry that had it.
TEST_F(SidebarOverStore, TheTrashButtonUnderARestingPointerWaitsForThePointerToMove) {
    for (const char *name : {"loop a", "loop b", "loop c"}) store->db.add_server(name, -1).value();
    search("loop");
    ASSERT_EQ(names(), (QStringList{"loop a", "loop b", "loop c"}));
    ui.click(ui.find("row_name", focus_of("loop c")));
    ui.hover(ui.find("row_name", focus_of("loop a")));
    QQuickItem *trash = ui.find("del-ta", focus_of("loop a"));
    const QPoint at = ui.centre_of(trash);
    ui.click(trash);
    ASSERT_TRUE(peers::finish_store_writes(*store));
    ui.settle(100);
    EXPECT_EQ(names(), (QStringList{"loop b", "loop c"})) << "the results of the search, without it";
    EXPECT_TRUE(focus_of("loop c")->hasActiveFocus());

    QQuickItem *actions = ui.find("row_actions", focus_of("loop b"))->childItems().first();
    EXPECT_FALSE(actions->isVisible()) << "the buttons under the resting pointer are not loop b's yet";
    QTest::mouseClick(ui.quick(), Qt::LeftButton, Qt::NoModifier, at);
    ui.settle();
    ASSERT_TRUE(peers::finish_store_writes(*store));
    EXPECT_EQ(names(), (QStringList{"loop b", "loop c"})) << "a second click deleted loop b";

    QTest::mouseMove(ui.quick(), at + QPoint(1, 0));
    ui.settle();
    EXPECT_TRUE(actions->isVisible());
    QTest::mouseClick(ui.quick(), Qt::LeftButton, Qt::NoModifier, at + QPoint(1, 0));
    ASSERT_TRUE(peers::finish_store_writes(*store));
    EXPECT_EQ(names(), (QStringList{"loop c"}));
}

// A key deletes the focused entry only while it is the selected one; once it is gone, no row holds
// the keyboard, so the next Delete deletes nothing.
TEST_F(SidebarOverStore, DeleteByKeyReachesTheSelectedEntryOnly) {
    for (const char *name : {"loop a", "loop b"}) store->db.add_server(name, -1).value();
    search("loop");
    ui.click(ui.find("row_name", focus_of("loop a")));
    ui.key(Qt::Key_Escape);
    EXPECT_EQ(ui.window.get_selected_server_id(), -1);
    ui.key(Qt::Key_Delete);
    ASSERT_TRUE(peers::finish_store_writes(*store));
    EXPECT_EQ(names(), (QStringList{"loop a", "loop b"})) << "an entry focused but not selected";

    ui.key(Qt::Key_Return);
    ASSERT_TRUE(peers::finish_store_writes(*store));
    ui.key(Qt::Key_Delete);
    ASSERT_TRUE(peers::finish_store_writes(*store));
    EXPECT_EQ(names(), (QStringList{"loop b"}));
    EXPECT_FALSE(focus_of("loop b")->hasActiveFocus()) << "the keys went to the row below";
    ui.key(Qt::Key_Delete);
    ASSERT_TRUE(peers::finish_store_writes(*store));
    EXPECT_EQ(names(), (QStringList{"loop b"}));
}

}  // namespace
