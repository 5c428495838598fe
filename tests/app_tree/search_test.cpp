/*
 * Checks the search over the tree: the score of one entry, the clean-up of the query, and what the
 * window lists while a query is set. The SearchTest cases type into the window's search callback
 * and let finish_writes() deliver the result before they read the rows. The query stays in force
 * between steps, so later adds, renames and refreshes are filtered by it until an empty query
 * brings the tree back. One case locks the store file through a second connection to see a waiting
 * search run again by itself.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "peers/event_pump.h"

#include "tree_fixture.h"

namespace {

TEST(SearchScore, NameAddressAndUserName) {
    struct Case {
        const char *query;
        const char *name;
        bool is_folder;
        const char *ip;
        const char *username;
        int score;
    };
    // The name gives 100 when it starts with the query, 50 when it holds it further in and 20 when
    // the letters only appear in order; a match in the address adds 40 and one in the user name
    // 30. So "adm" against "admin-box", "adm.example" and "admin" makes 100 + 40 + 30 = 170.
    const Case cases[] = {
        {"srv", "srv-01", true, "", "", 100},
        {"office", "office", false, "", "", 100},
        {"ice", "office", false, "", "", 50},
        {"dbs", "database", true, "", "", 20},
        {"ofe", "office", false, "", "", 20},
        {"xyz", "office", false, "", "", 0},
        {"10.1", "office", false, "10.1.2.3", "admin", 40},
        {"bob", "office", false, "10.0.0.1", "Bob", 30},
        {"adm", "admin-box", false, "adm.example", "admin", 170},
        {"ice", "office", false, "ice.local", "", 90},
        {"adm", "folder", true, "adm", "adm", 0},
        {"äb", "äbc", false, "", "", 100},
        {"😀b", "a😀xb", false, "", "", 20},
        {"ba", "ab", false, "", "", 0},
    };
    for (const Case &c : cases) {
        db::SearchFields fields{1, c.ip, c.username};
        // A folder passes no fields at all, which is why "adm" scores 0 on the folder whose
        // address and user name would match.
        EXPECT_EQ(app::tree::search_score(QString::fromUtf8(c.query), QString::fromUtf8(c.name),
                                          c.is_folder ? nullptr : &fields),
                  c.score)
            << c.query << " in " << c.name;
    }
}

TEST(SearchScore, QueryIsTrimmedAndLowerCased) {
    // The em space and the no-break space must go as well, so trimming ASCII blanks alone would
    // fail here.
    EXPECT_EQ(app::tree::search_query(QString::fromUtf8("\u2003 ÄBc\t\u00a0")), QString::fromUtf8("äbc"));
    EXPECT_EQ(app::tree::search_query(" \t "), QString());
}

class SearchTest : public TreeTest {
protected:
    void search(const char *text) {
        window_.invoke_search_changed(QString::fromUtf8(text));
        EXPECT_TRUE(finish_writes());
    }
    void address(int32_t id, const std::string &ip, const std::string &user) {
        // The details are read first and written back whole, so the entry's other settings stay as
        // they were.
        db::RdpDetails details = db().get_server_details(id);
        details.ip = ip;
        details.username = user;
        ASSERT_TRUE(db().update_server_details(id, details));
    }
};

TEST_F(SearchTest, RanksMatchesFlatBestFirstWithTiesInListingOrder) {
    int32_t closed = folder("Servers", -1, false);
    server("srv-db", closed);
    server("srv-b");
    int32_t earlier = server("srv-a");
    // Moves "srv-a" in the tree without changing its place in the listing, so the two orders can
    // be told apart among equal scores.
    exec("UPDATE servers SET position = 0 WHERE id = " + std::to_string(earlier));
    int32_t office = server("Office");
    address(office, "srv.example", "root");
    server("Unrelated");

    search("  SRV ");
    // "Servers" holds s, r and v in order but not side by side, which earns the 20. "srv-db" is
    // found inside the closed folder and still gets depth 0.
    EXPECT_EQ(rows(), "srv-db/0 srv-b/0 srv-a/0 Office/0 Servers/0")
        << "100 in listing order (not tree order, whatever the folder's state), 40 by address, 20 "
           "for the letters in order";

    search("zzz");
    EXPECT_EQ(rows(), "");
}

TEST_F(SearchTest, EmptyQueryShowsTheTreeAndEveryRefreshKeepsTheSearchShown) {
    int32_t work = folder("Work");
    server("alpha", work);
    const int32_t beta = server("beta");
    search("alp");
    EXPECT_EQ(rows(), "alpha/0");
    // Blanks alone trim to an empty query, so this leaves the search and does not look for a
    // space.
    search(" \t");
    EXPECT_EQ(rows(), "Work/0 alpha/1 beta/0");

    // While the field says "beta", the list shows what matches it after every change.
    search("Beta");
    EXPECT_EQ(rows(), "beta/0");
    window_.invoke_add_server("gamma");
    window_.invoke_add_server("beta two");
    window_.invoke_toggle_folder(work);
    ASSERT_TRUE(finish_writes());
    // "gamma" was stored too but does not match, and toggling the folder must not bring the tree
    // back.
    EXPECT_EQ(rows(), "beta/0 beta two/0");
    window_.invoke_edit_item(beta, "zeta");
    ASSERT_TRUE(finish_writes());
    EXPECT_EQ(rows(), "beta two/0");
    refresh();
    EXPECT_EQ(rows(), "beta two/0") << "any refresh of the rows";

    search("");
    // "alpha" is missing because the toggle made during the search closed "Work"; the change was
    // stored although the list did not show it then.
    EXPECT_EQ(rows(), "Work/0 zeta/0 gamma/0 beta two/0");
}

// A search the store cannot answer keeps the rows and says why; one that waited for a store held
// by another program runs again until the store answers, then shows its rows.
TEST_F(SearchTest, ASearchThatCannotRunSaysWhyAndRunsAgainOnceTheStoreAnswers) {
    server("one");
    server("two");
    refresh();
    break_listing();
    search("one");
    EXPECT_EQ(rows(), "one/0 two/0");
    EXPECT_TRUE(window_.get_search_status().startsWith("The search could not run: "))
        << window_.get_search_status().toStdString();
    EXPECT_FALSE(window_.get_search_status().contains("runs again")) << "a damaged listing is no busy store";
    // Gives every entry a readable position again, so the next failure can come only from the
    // lock.
    exec("UPDATE servers SET position = 0");

    SQLite::Database other((dir_.path() / "quintaris" / db::STORE_FILE_NAME).string(),
                           SQLite::OPEN_READWRITE);
    // An exclusive transaction takes its lock at once, without waiting for a first write, and
    // keeps it until the rollback below.
    other.exec("BEGIN EXCLUSIVE");
    search("two");
    EXPECT_EQ(
        window_.get_search_status(),
        "The search could not run: The connection store is locked by another program. It runs again as soon "
        "as the store answers.");
    EXPECT_EQ(rows(), "one/0 two/0");
    other.exec("ROLLBACK");
    // No new search is typed here: the rows can change only because the waiting one runs again.
    // The 15 seconds are an upper limit, not a fixed wait.
    EXPECT_TRUE(peers::pump_until([&] { return rows() == "two/0"; }, std::chrono::seconds(15)));
    EXPECT_EQ(window_.get_search_status(), "");
}

TEST_F(SearchTest, FoldersAreFoundByNameOnly) {
    int32_t f = folder("Racks");
    // Plain SQL puts an address and a user name on the folder's row, so the folder would match if
    // those columns were searched for folders.
    exec("UPDATE servers SET ip = 'racks.example', username = 'racks' WHERE id = " + std::to_string(f));
    int32_t s = server("box");
    address(s, "racks.example", "");
    search("racks.example");
    EXPECT_EQ(rows(), "box/0");
}

}  // namespace
