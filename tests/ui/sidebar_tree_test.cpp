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

}  // namespace
