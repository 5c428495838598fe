/*
 * Checks that a name typed in the window is tidied before it is stored, and that the selected name
 * shown always matches the stored one. Each edit goes through a window call and finish_writes,
 * after which the store's record and the window's selection are compared separately, since either
 * could be wrong alone.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tree_fixture.h"

namespace {

// The selected name follows a rename only when the store took it, and then as stored.
TEST_F(TreeTest, SelectedNameFollowsOnlyAStoredRename) {
    // One rename of entry a, with the name expected in the selection and in the store; the two
    // differ only when b is the selected entry.
    struct Case {
        const char *what;
        bool select_renamed;
        const char *typed;
        bool refused;
        const char *selected_after;
        const char *stored_after;
    };
    const Case cases[] = {
        {"trimmed", true, "  z  ", false, "z", "z"},
        {"blank", true, "   ", false, "a", "a"},
        {"nothing that shows", true, "\u200B\u2060 \u2800\u3164", false, "a", "a"},
        {"marks with no base and annotation characters", true, " \u0301\uFFF9\uFFFB", false, "a", "a"},
        {"refused by the store", true, "y", true, "a", "a"},
        {"another entry than the selected one", false, "w", false, "b", "w"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM servers");
        int32_t a = server("a");
        int32_t b = server("b");
        if (c.select_renamed)
            select(a, "a", false);
        else
            select(b, "b", false);
        if (c.refused) block("BEFORE UPDATE OF name ON servers");
        window_.invoke_edit_item(a, c.typed);
        ASSERT_TRUE(finish_writes());
        // Removed within the round, or the next round's rename would be refused as well.
        if (c.refused) exec("DROP TRIGGER blocked");
        EXPECT_EQ(window_.get_selected_server_name(), c.selected_after);
        EXPECT_EQ(record(a).name, c.stored_after);
    }
}

// A name typed, pasted or renamed follows the importer's rule: what would change how the window
// shows it (controls, bidirectional overrides and isolates) is dropped, and it is cut to 256.
TEST_F(TreeTest, NewAndRenamedNamesDropControlsAndBidiOverridesAndAreCut) {
    // The NUL is added as a QChar because a C string literal would end there.
    const QString dirty = QString::fromUtf8("\x1b\x07\t\n") + QChar(0) +
                          QString::fromUtf8("\u202Egnp.exe \u2066bidi\u2069") + QString(10000, QChar('x'));
    // "gnp.exe bidi" has 12 characters, so 244 of the 10000 x's remain. The cut therefore counts
    // after dropping, not before.
    const std::string clean = "gnp.exe bidi" + std::string(256 - 12, 'x');
    // Finds the entry just added by its highest id, independently of the selection checked next to
    // it.
    const auto newest_name = [&] {
        const auto nodes = db().get_all_nodes().value();
        const auto newest = std::max_element(nodes.begin(), nodes.end(),
                                             [](const auto &x, const auto &y) { return x.id < y.id; });
        return newest == nodes.end() ? std::string() : newest->name;
    };
    using Add = void (MainWindow::*)(const QString &);
    for (Add add : {&MainWindow::invoke_add_folder, &MainWindow::invoke_add_server,
                    &MainWindow::invoke_add_ssh_server, &MainWindow::invoke_add_vnc_server}) {
        // Without this, the entry added in the round before would be the selection and decide the
        // parent.
        select(-1, "", false);
        (window_.*add)(dirty);
        ASSERT_TRUE(finish_writes());
        EXPECT_EQ(newest_name(), clean);
        EXPECT_EQ(window_.get_selected_server_name().toStdString(), clean);
    }
    const int32_t a = server("a");
    select(a, "a", false);
    window_.invoke_edit_item(a, dirty);
    ASSERT_TRUE(finish_writes());
    EXPECT_EQ(record(a).name, clean);
    EXPECT_EQ(window_.get_selected_server_name().toStdString(), clean);
    window_.invoke_edit_item(a, QString::fromUtf8("\u202E\u2067\x1b"));
    ASSERT_TRUE(finish_writes());
    EXPECT_EQ(record(a).name, clean) << "nothing but controls is no name";
}

}  // namespace
