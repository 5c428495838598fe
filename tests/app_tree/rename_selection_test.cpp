#include <gtest/gtest.h>

#include "tree_fixture.h"

namespace {

// The selected name follows a rename only when the store took it, and then as stored.
TEST_F(TreeTest, SelectedNameFollowsOnlyAStoredRename) {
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
        if (c.refused) exec("DROP TRIGGER blocked");
        EXPECT_EQ(window_.get_selected_server_name(), c.selected_after);
        EXPECT_EQ(record(a).name, c.stored_after);
    }
}

}  // namespace
