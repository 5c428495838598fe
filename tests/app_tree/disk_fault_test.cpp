#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/tree/tree.h"
#include "db/database.h"
#include "peers/core_application.h"
#include "peers/store_writes.h"
#include "peers/tmpfs.h"
#include "window/main_window.h"

namespace {

// The tree controller over a store on a disk that refuses writes: mounted read-only, or full.
class TreeDiskFault : public testing::Test {
protected:
    static void SetUpTestSuite() { peers::ensure_core_application(); }

    void SetUp() override {
        ::setenv("XDG_DATA_HOME", disk_.path().c_str(), 1);
        ::setenv("HOME", disk_.path().c_str(), 1);
    }

    // A store with a folder "Work" holding the connection "box", then the fault, then the
    // controller over the store opened afresh.
    void start(const std::function<void(peers::Tmpfs &)> &fault) {
        {
            db::Database prepared = db::Database::open().value();
            work_ = prepared.add_folder("Work", -1).value();
            (void)prepared.set_folder_expanded(work_, true);
            box_ = prepared.add_server("box", work_).value();
        }
        fault(disk_);
        auto opened = db::Database::open();
        ASSERT_TRUE(opened) << opened.error().joined();
        store_ = std::make_shared<db::SharedStore>(std::move(opened).value());
        window_.emplace();
        app::tree::wire(*window_, store_);
        std::lock_guard lock(store_->mutex);
        ASSERT_TRUE(app::tree::refresh_servers_list(*window_, store_->db));
    }

    std::string rows() const {
        std::string text;
        for (const ServerNode &row : window_->servers_rows()) text += row.name.toStdString() + " ";
        return text;
    }

    // Every tree edit is refused with its own title, what did not happen, and the disk's cause.
    void expect_every_edit_refused(const QString &cause) {
        struct Edit {
            const char *title;
            const char *what;
            std::function<void()> run;
        };
        const Edit edits[] = {
            {"Could not create the folder", "The folder \u201cNotes\u201d was not created.",
             [&] { window_->invoke_add_folder("  Notes "); }},
            {"Could not create the connection", "The connection \u201cweb\u201d was not created.",
             [&] { window_->invoke_add_server("web"); }},
            {"Could not rename", "The new name \u201cbox two\u201d was not stored.",
             [&] { window_->invoke_edit_item(box_, "box two"); }},
            {"Could not duplicate", "No copy of \u201cbox\u201d was made.",
             [&] { window_->invoke_duplicate_item(box_); }},
            {"Could not move", "The entry was not moved.",
             [&] { window_->invoke_move_item(QString::number(box_), -1); }},
            {"Could not open or close the folder", "The folder stays as it was.",
             [&] { window_->invoke_toggle_folder(work_); }},
            {"Could not delete", "Nothing was deleted.", [&] { window_->invoke_delete_item(work_); }},
        };
        for (const Edit &edit : edits) {
            SCOPED_TRACE(edit.title);
            window_->set_connection_error("");
            edit.run();
            ASSERT_TRUE(peers::finish_store_writes(*store_));
            EXPECT_EQ(window_->get_connection_error_title(), edit.title);
            EXPECT_EQ(window_->get_connection_error(), QString::fromUtf8(edit.what) + "\n\n" + cause);
            EXPECT_EQ(rows(), "Work box ");
        }
    }

    peers::Tmpfs disk_{1 << 20};
    db::Store store_;
    std::optional<MainWindow> window_;
    int32_t work_ = -1, box_ = -1;
};

TEST_F(TreeDiskFault, AReadOnlyStoreRefusesEveryEditWithItsCause) {
    start([](peers::Tmpfs &disk) { disk.make_read_only(); });
    expect_every_edit_refused("The connection store is read-only.");
}

TEST_F(TreeDiskFault, AFullDiskRefusesEveryEditWithItsCause) {
    start([](peers::Tmpfs &disk) { disk.fill(); });
    expect_every_edit_refused("The disk is full.");
}

// The store file renamed or deleted while the program runs: SQLite no longer writes the file it has
// open, and every edit says what happened instead of calling the store read-only.
TEST_F(TreeDiskFault, AStoreFileMovedOrRemovedUnderTheProgramRefusesEveryEditSayingSo) {
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "moved");
        const auto file = disk_.path() / "quintaris" / db::STORE_FILE_NAME;
        start([](peers::Tmpfs &) {});
        if (removed)
            std::filesystem::remove(file);
        else
            std::filesystem::rename(file, disk_.path() / "kept-aside.db");
        expect_every_edit_refused(
            "The connection store file was moved or removed while Quintaris was running. Restart Quintaris "
            "to see what is on disk.");
    }
}

}  // namespace
