/*
 * Checks which password is used, and which label describes where it is kept, when the keyring and
 * the local database may disagree. A table feeds keyring results and a local copy to
 * resolve_password_and_storage_label and compares password, label and locked flag. Separate tests
 * cover the log line for a failing keyring and the label chosen after a save.
 */
#include "db/storage_label.h"

#include <gtest/gtest.h>

#include "peers/log_capture.h"

namespace {

using security::KeyringPassword;

struct Case {
    const char *what;
    // When this is true the keyring result is an error and `entries` is not used.
    bool keyring_fails;
    std::vector<KeyringPassword> entries;
    db::LocalPassword local;
    std::string password, label;
    bool locked;
};

// The local copy "pw" is of revision "r2"; "r1" is an older save's, "none" no copy at all.
TEST(StorageLabel, TheKeyringCountsOnlyWhenSavedWithTheLocalCopy) {
    // The revision decides whether a keyring entry belongs to the local copy. With local "r2", an
    // entry {"ks", "r2"} wins and gives "ks", while {"old", "r1"} is passed over and "pw" is used.
    // With no copy, the entry must carry "none" to count, so an "r1" entry gives no password, and
    // a locked "r1" entry is not even reported as locked.
    const db::LocalPassword local{"pw", "r2"}, none{"", "none"};
    const Case cases[] = {
        {"keyring fails, local copy", true, {}, local, "pw", security::LABEL_LOCAL_KEYRING_ERROR, false},
        {"keyring fails, no copy", true, {}, none, "", security::LABEL_NOT_SAVED, false},
        {"no entry, local copy", false, {}, local, "pw", security::LABEL_LOCAL, false},
        {"nothing anywhere", false, {}, none, "", security::LABEL_NOT_SAVED, false},
        {"entry of this save", false, {{false, "ks", "r2"}}, local, "ks", security::LABEL_BOTH, false},
        {"entry without local copy",
         false,
         {{false, "ks", "none"}},
         none,
         "ks",
         security::LABEL_KEYRING,
         false},
        {"entry holds the empty password",
         false,
         {{false, "", "r2"}},
         local,
         "",
         security::LABEL_NOT_SAVED,
         false},
        {"older entry, newer copy", false, {{false, "old", "r1"}}, local, "pw", security::LABEL_LOCAL, false},
        {"older entry, empty password saved since",
         false,
         {{false, "old", "r1"}},
         none,
         "",
         security::LABEL_NOT_SAVED,
         false},
        {"locked entry, local copy",
         false,
         {{true, "", "r2"}},
         local,
         "pw",
         security::LABEL_LOCAL_KEYRING_LOCKED,
         false},
        {"locked entry only", false, {{true, "", "none"}}, none, "", security::LABEL_IN_LOCKED_KEYRING, true},
        {"locked older entry", false, {{true, "", "r1"}}, none, "", security::LABEL_NOT_SAVED, false},
        {"the entry of this save among others",
         false,
         {{false, "old", "r1"}, {false, "ks", "r2"}},
         local,
         "ks",
         security::LABEL_BOTH,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both branches name the full Result type because the conditional operator needs a common
        // type, which an Error and a vector do not have.
        const common::Result<std::vector<KeyringPassword>> keyring =
            c.keyring_fails ? common::Result<std::vector<KeyringPassword>>(common::Error("no service"))
                            : common::Result<std::vector<KeyringPassword>>(c.entries);
        const auto resolved = security::resolve_password_and_storage_label(keyring, c.local);
        EXPECT_EQ(resolved.password, c.password);
        EXPECT_EQ(resolved.label, c.label);
        EXPECT_EQ(resolved.locked, c.locked);
    }
}

// The fallback to the local copy must leave a trace: the keyring's own error text, here "no
// service", has to appear inside the warning.
TEST(StorageLabel, AFailingKeyringIsLogged) {
    peers::LogCapture log;
    (void)security::resolve_password_and_storage_label(common::Error("no service"), {"pw", "r"});
    EXPECT_TRUE(
        log.contains("error Warning: Failed to load password from OS keyring (no service). Falling back "
                     "to local database."))
        << testing::PrintToString(log.lines());
}

TEST(SaveOutcome, LabelPerFailure) {
    using security::describe_save_outcome;
    // As the labels show, the second flag stands for a failed local save and the third for a
    // failed keyring save; the fourth, left out in most calls, turns the keyring failure into a
    // locked one. If both saves fail the label is LABEL_NOT_SAVED, the same as when the first flag
    // is set.
    EXPECT_EQ(describe_save_outcome(true, false, false), security::LABEL_NOT_SAVED);
    EXPECT_EQ(describe_save_outcome(false, false, false), security::LABEL_BOTH);
    EXPECT_EQ(describe_save_outcome(false, false, true), security::LABEL_LOCAL_KEYRING_FAILED);
    EXPECT_EQ(describe_save_outcome(false, false, true, true), security::LABEL_LOCAL_KEYRING_LOCKED);
    EXPECT_EQ(describe_save_outcome(false, true, false), security::LABEL_KEYRING_LOCAL_FAILED);
    EXPECT_EQ(describe_save_outcome(false, true, true), security::LABEL_NOT_SAVED);
}

}  // namespace
