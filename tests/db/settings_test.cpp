/*
 * Checks how settings are stored, and how crash consent and start-up crash reporting are worked
 * out from them. Rows are written through the fixture's store, whose connection is then closed
 * before the free functions db::crash_consent_state and db::crash_reporting_active_at_startup read
 * the same data directory on their own. The later tests give those readers a damaged file, a
 * missing file or an unusable data path, and check both the answer and what is left on disk.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "store_fixture.h"

namespace {

class SettingsTest : public StoreTest {
protected:
    // Writes each pair through the store and then closes it. A later call to store() would open
    // the file again, so a test that needs it closed must not call store() afterwards.
    void store_settings(std::initializer_list<std::pair<const char *, const char *>> rows) {
        for (auto [key, value] : rows) must(store().set_setting(key, value));
        store_.reset();  // the readers open their own connection
    }
};

TEST_F(SettingsTest, SettingReplacesItsRow) {
    EXPECT_FALSE(must(store().get_setting("theme")).has_value());
    must(store().set_setting("theme", "dark"));
    must(store().set_setting("theme", "light"));
    EXPECT_EQ(must(store().get_setting("theme")), std::optional<std::string>("light"));
    EXPECT_EQ(store().connection().execAndGet("SELECT COUNT(*) FROM settings WHERE key = 'theme'").getInt(),
              1);

    // The value is a blob put in by raw SQL, a type set_setting does not write here. Reading it
    // has to fail with ColumnType instead of being turned into text or passed off as a missing
    // row.
    store().connection().exec("INSERT INTO settings VALUES ('blob', x'00')");
    EXPECT_EQ(store().get_setting("blob").error().kind, db::DbError::Kind::ColumnType);
}

// Settings that go together are written together or not at all.
TEST_F(SettingsTest, SeveralSettingsAreWrittenWholeOrNotAtAll) {
    must(store().set_settings({{"crash_consent", "granted"}, {"crash_reporting", "1"}}));
    // The trigger refuses one of the two keys. RAISE(ABORT) undoes the failing statement but
    // leaves an open transaction open, so the old value of crash_consent survives only if the
    // store itself takes back the whole group.
    store().connection().exec(
        "CREATE TRIGGER blocked BEFORE INSERT ON settings WHEN new.key = 'crash_reporting' "
        "BEGIN SELECT RAISE(ABORT, 'blocked by test'); END");
    ASSERT_FALSE(store().set_settings({{"crash_consent", "denied"}, {"crash_reporting", "0"}}).ok());
    EXPECT_EQ(must(store().get_setting("crash_consent")), std::optional<std::string>("granted"));
    EXPECT_EQ(must(store().get_setting("crash_reporting")), std::optional<std::string>("1"));
}

TEST_F(SettingsTest, ConsentAndStartupReporting) {
    struct Case {
        const char *consent;  // nullptr: no row
        const char *reporting;
        db::CrashConsent state;
        bool active;
    };
    // Consent matches by exact spelling: "Granted" and "maybe" both count as NotAsked. Once
    // consent is granted, reporting is on unless the second setting is exactly "false" or "0", so
    // "FALSE" and "off" leave it on. Without consent, a "1" does not turn it on.
    const Case cases[] = {
        {nullptr, nullptr, db::CrashConsent::NotAsked, false},
        {"granted", nullptr, db::CrashConsent::Granted, true},
        {"Granted", nullptr, db::CrashConsent::NotAsked, false},
        {"granted", "false", db::CrashConsent::Granted, false},
        {"granted", "0", db::CrashConsent::Granted, false},
        {"granted", "FALSE", db::CrashConsent::Granted, true},
        {"granted", "1", db::CrashConsent::Granted, true},
        {"granted", "off", db::CrashConsent::Granted, true},
        {"denied", "1", db::CrashConsent::Denied, false},
        {"maybe", "1", db::CrashConsent::NotAsked, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.consent ? c.consent : "(none)") + " / " +
                     (c.reporting ? c.reporting : "(none)"));
        // Rows of the previous round are still in the file, since the reset below closes only the
        // connection. Without this delete, a nullptr case would read an old value.
        store().connection().exec("DELETE FROM settings");
        if (c.consent) must(store().set_setting("crash_consent", c.consent));
        if (c.reporting) must(store().set_setting("crash_reporting", c.reporting));
        EXPECT_EQ(store().crash_consent(), c.state);
        store_.reset();
        EXPECT_EQ(db::crash_consent_state(), c.state);
        EXPECT_EQ(db::crash_reporting_active_at_startup(), c.active);
    }
}

TEST_F(SettingsTest, EnvironmentSwitchDeniesWithoutOpeningTheStore) {
    store_settings({{"crash_consent", "granted"}});
    // A damaged file would be moved aside by any open; it must stay where it is.
    std::filesystem::remove(store_file());
    std::ofstream(store_file()) << "not a database";
    ::setenv("TERVIK_DISABLE_CRASH_REPORTS", "", 1);
    // A damaged file by itself reads as NotAsked, as StartupReadersOnlyRead shows, so Denied here
    // must come from the environment switch and not from the file.
    EXPECT_EQ(db::crash_consent_state(), db::CrashConsent::Denied);
    EXPECT_FALSE(db::crash_reporting_active_at_startup());
    ::unsetenv("TERVIK_DISABLE_CRASH_REPORTS");
    size_t files = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(data_dir())) ++files;
    EXPECT_EQ(files, 1u);
}

// The start-up readers run before the store is opened: they neither create, move nor change it.
TEST_F(SettingsTest, StartupReadersOnlyRead) {
    // The directory exists but the store file does not, so the check below is about creating the
    // file alone.
    std::filesystem::create_directories(data_dir());
    EXPECT_EQ(db::crash_consent_state(), db::CrashConsent::NotAsked);
    EXPECT_FALSE(std::filesystem::exists(store_file())) << "a missing store is not created";

    std::ofstream(store_file()) << "not a database";
    EXPECT_EQ(db::crash_consent_state(), db::CrashConsent::NotAsked);
    EXPECT_FALSE(db::crash_reporting_active_at_startup());
    size_t files = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(data_dir())) ++files;
    EXPECT_EQ(files, 1u) << "a damaged store is left for the main open to move aside";
}

TEST_F(SettingsTest, StoreThatCannotOpenMeansNotAskedAndOff) {
    // A regular file stands where the data home should be, so no directory can be made beneath it
    // and the store has no place to open.
    std::ofstream(dir_.path() / "plain-file") << "x";
    ::setenv("XDG_DATA_HOME", (dir_.path() / "plain-file").c_str(), 1);
    EXPECT_EQ(db::crash_consent_state(), db::CrashConsent::NotAsked);
    EXPECT_FALSE(db::crash_reporting_active_at_startup());
}

}  // namespace
