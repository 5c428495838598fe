/*
 * Checks how the store reads, normalises and writes the settings of RDP, SSH and VNC connections
 * and their shared folders. Most tests add an entry, write it through an update method and compare
 * what the matching getter returns. To reach values the update methods would replace, they plant
 * raw SQL in the tables and then read through the store. Three kinds of result are told apart: a
 * default put in place of a bad value, a typed error, and a write refused as a whole. The last
 * tests make SQLite triggers fail the second half of a save to show that the first half is undone.
 */
#include <gtest/gtest.h>

#include "db/validators.h"
#include "store_fixture.h"

namespace {

// Both helpers go through the store's own connection, so no second connection can hold a lock
// against the calls under test.
class DetailsTest : public StoreTest {
protected:
    // The assignments are pasted into the SQL unquoted, so a caller can plant NULL, a blob such as
    // x'00ff' or several columns at once, but must quote text itself. The side tables are keyed by
    // server_id, which has to be passed along with the table name. An id without a row changes
    // nothing and raises no error.
    void set(int32_t id, const std::string &assignments, const char *table = "servers",
             const char *key = "id") {
        store().connection().exec(std::string("UPDATE ") + table + " SET " + assignments + " WHERE " + key +
                                  " = " + std::to_string(id));
    }
    // Shows what the servers table holds, without the getters' defaults and normalisation in
    // between. SQLiteCpp throws if the id has no row.
    std::string column(int32_t id, const std::string &name) {
        return store()
            .connection()
            .execAndGet("SELECT " + name + " FROM servers WHERE id = " + std::to_string(id))
            .getString();
    }
};

TEST(Validators, KeepAllowedValuesAndReplaceTheRest) {
    struct Case {
        std::string (*validate)(const std::string &);
        const char *input;
        const char *expected;
    };
    // Matching is exact: case counts, spaces are not trimmed, and a resolution needs digits on
    // both sides of a single small x. Only the form is checked, not the size, so "0x0" passes
    // while "1x2x3" becomes "Adaptive".
    const Case cases[] = {
        {db::validate_resolution, "Adaptive", "Adaptive"},
        {db::validate_resolution, "1920x1080", "1920x1080"},
        {db::validate_resolution, "0x0", "0x0"},
        {db::validate_resolution, "1920X1080", "Adaptive"},
        {db::validate_resolution, " 1920x1080", "Adaptive"},
        {db::validate_resolution, "1920x1080 ", "Adaptive"},
        {db::validate_resolution, "1x2x3", "Adaptive"},
        {db::validate_resolution, "x1080", "Adaptive"},
        {db::validate_resolution, "1920x", "Adaptive"},
        {db::validate_resolution, "full hd", "Adaptive"},
        {db::validate_resolution, "adaptive", "Adaptive"},
        {db::validate_resolution, "", "Adaptive"},
        {db::validate_security_protocol, "NLA", "NLA"},
        {db::validate_security_protocol, "AAD", "AAD"},
        {db::validate_security_protocol, "RDP", "RDP"},
        {db::validate_security_protocol, "TLS", "TLS"},
        {db::validate_security_protocol, "Auto", "Auto"},
        {db::validate_security_protocol, "nla", "Auto"},
        {db::validate_security_protocol, "", "Auto"},
        {db::validate_vnc_color_depth, "LowColor", "LowColor"},
        {db::validate_vnc_color_depth, "HighColor", "HighColor"},
        {db::validate_vnc_color_depth, "TrueColor", "TrueColor"},
        {db::validate_vnc_color_depth, "highcolor", "TrueColor"},
    };
    // The quotes around the input make a leading or trailing space, or an empty input, visible in
    // a failure message.
    for (const Case &c : cases) EXPECT_EQ(c.validate(c.input), c.expected) << '"' << c.input << '"';
}

// The RDP getter returns plain details and no error, so its caller cannot tell a missing entry
// from one with default settings. The SSH and VNC getters report NoRow instead.
TEST_F(DetailsTest, RdpDetailsOfAMissingConnectionAreTheDefaults) {
    EXPECT_EQ(store().get_server_details(42), db::RdpDetails{});
    db::RdpDetails defaults;
    EXPECT_EQ(defaults.port, "3389");
    EXPECT_EQ(defaults.quality, "Medium");
    EXPECT_TRUE(defaults.enable_clipboard && defaults.enable_audio && !defaults.enable_microphone);
}

TEST_F(DetailsTest, RdpDetailsReadUnreadableColumnsAsTheirDefaults) {
    int32_t id = must(store().add_server("rdp", -1));
    set(id,
        "ip = 'host', port = NULL, username = x'00ff', resolution = x'01', enable_clipboard = 2, "
        "enable_audio = NULL, enable_microphone = 1, quality = 'Weird'");
    // The clipboard switch defaults to true, so its false below comes from comparing the stored 2
    // with 1 and not from a fallback. The NULL in enable_audio does fall back, to true.
    db::RdpDetails d = store().get_server_details(id);
    EXPECT_EQ(d.ip, "host");
    EXPECT_EQ(d.port, "3389");
    EXPECT_EQ(d.username, "");
    EXPECT_EQ(d.resolution, "Adaptive");
    EXPECT_FALSE(d.enable_clipboard) << "only 1 is true for RDP switches";
    EXPECT_TRUE(d.enable_audio);
    EXPECT_TRUE(d.enable_microphone);
    EXPECT_EQ(d.quality, "Weird") << "reading returns values as stored";
}

TEST_F(DetailsTest, RdpUpdateNormalisesChoicesAndKeepsTextsAsGiven) {
    int32_t id = must(store().add_server("rdp", -1));
    // Filled by position: address, port, user name, resolution, scale, clipboard, audio,
    // microphone, security protocol, quality. Swapping two members of the same type would still
    // compile and shift the values.
    db::RdpDetails d{
        " 10.0.0.1:3390 ", "abc", "dom\\user", "two thousand", "90%", false, false, true, "nla", "Ultra"};
    must(store().update_server_details(id, d));
    db::RdpDetails stored = store().get_server_details(id);
    EXPECT_EQ(stored.ip, " 10.0.0.1:3390 ");
    EXPECT_EQ(stored.port, "abc");
    EXPECT_EQ(stored.username, "dom\\user");
    EXPECT_EQ(stored.resolution, "Adaptive");
    // The scale is a choice too: "90%" is replaced, while the "85%" of the next update is kept.
    EXPECT_EQ(stored.resolution_scale, "100%");
    EXPECT_EQ(stored.security_protocol, "Auto");
    EXPECT_EQ(stored.quality, "Medium");
    EXPECT_FALSE(stored.enable_clipboard);
    EXPECT_TRUE(stored.enable_microphone);

    // Each choice here is an allowed one, so the whole struct must come back unchanged.
    d = {"h", "3389", "u", "2560x1440", "85%", true, true, false, "NLA", "Best"};
    must(store().update_server_details(id, d));
    EXPECT_EQ(store().get_server_details(id), d);
    EXPECT_TRUE(store().update_server_details(id + 7, d).ok()) << "a missing id changes nothing";
}

TEST_F(DetailsTest, SshPortAndKeepAliveReadings) {
    int32_t id = must(store().add_server_with_protocol("ssh", -1, "SSH"));
    struct Case {
        const char *stored;
        uint16_t port;
    };
    // A fallback also gives 22, so '+22' alone would not show that a plus sign is accepted;
    // '+2200' does. 65535 is the largest port a uint16_t holds, and 65536 falls back instead of
    // wrapping to 0.
    for (const Case &c : {Case{"'2222'", 2222}, Case{"'+22'", 22}, Case{"'+2200'", 2200},
                          Case{"'65535'", 65535}, Case{"''", 22}, Case{"'0'", 22}, Case{"'-22'", 22},
                          Case{"'65536'", 22}, Case{"'ssh'", 22}, Case{"NULL", 22}, Case{"' 22'", 22}}) {
        set(id, std::string("port = ") + c.stored);
        EXPECT_EQ(must(store().get_ssh_details(id)).port, c.port) << c.stored;
    }

    db::SshDetails none = must(store().get_ssh_details(id));
    EXPECT_EQ(none.identity_file, "");
    EXPECT_EQ(none.jump_host, "");
    EXPECT_EQ(none.keepalive_secs, 30u);
    EXPECT_FALSE(none.forward_agent);

    // The keep-alive of 10000 is cut to 3600 before it is stored, as the raw query shows. The
    // set() calls on server_ssh below need the row this update leaves there.
    must(store().update_ssh_details(id, {"h", 22, "u", "/k", "jump", 10000, true}));
    EXPECT_EQ(store().connection().execAndGet("SELECT keepalive_secs FROM server_ssh").getInt(), 3600);
    // Reading applies the limits again, so a row changed by other means still gives 0 to 3600:
    // 7200 reads as 3600 and -5 as 0.
    for (auto [stored, expected] : {std::pair{7200, 3600u}, {-5, 0u}, {45, 45u}}) {
        set(id, "keepalive_secs = " + std::to_string(stored), "server_ssh", "server_id");
        EXPECT_EQ(must(store().get_ssh_details(id)).keepalive_secs, expected) << stored;
    }
    set(id, "forward_agent = 5", "server_ssh", "server_id");
    EXPECT_TRUE(must(store().get_ssh_details(id)).forward_agent);
}

TEST_F(DetailsTest, SshRoundTripAndFailures) {
    int32_t id = must(store().add_server_with_protocol("ssh", -1, "SSH"));
    db::SshDetails d{"bastion.example", 2222, "ops", "~/.ssh/id_ed25519", "jump@gw", 0, true};
    must(store().update_ssh_details(id, d));
    // The repeated update must replace the side row, not add a second one; the count below checks
    // that.
    must(store().update_ssh_details(id, d));
    EXPECT_EQ(must(store().get_ssh_details(id)), d);
    EXPECT_EQ(column(id, "port"), "2222");
    EXPECT_EQ(store().connection().execAndGet("SELECT COUNT(*) FROM server_ssh").getInt(), 1);

    EXPECT_EQ(store().get_ssh_details(id + 1).error().kind, db::DbError::Kind::NoRow);
    // Unlike the RDP update, which succeeds without changing anything, an SSH update for a missing
    // entry fails with SQLite's own error.
    auto orphan = store().update_ssh_details(id + 1, d);
    ASSERT_FALSE(orphan.ok());
    EXPECT_EQ(orphan.error().kind, db::DbError::Kind::Sqlite);

    set(id, "ip = x'07'");
    // A blob in a text column is an error for SSH, where the RDP getter puts in the default.
    EXPECT_EQ(store().get_ssh_details(id).error().kind, db::DbError::Kind::ColumnType);
    set(id, "ip = 'h'");
    set(id, "jump_host = x'00'", "server_ssh", "server_id");
    // The address was made readable again first, so this error can come only from the side table's
    // jump_host.
    EXPECT_EQ(store().get_ssh_details(id).error().kind, db::DbError::Kind::ColumnType);
}

TEST_F(DetailsTest, VncReadingsAndNormalisedWrites) {
    int32_t id = must(store().add_server_with_protocol("vnc", -1, "VNC"));
    db::VncDetails none = must(store().get_vnc_details(id));
    EXPECT_EQ(none, (db::VncDetails{"", 5900, "", true, "TLS", false, true, "TrueColor"}));

    set(id, "enable_clipboard = 2, port = 'x'");
    EXPECT_TRUE(must(store().get_vnc_details(id)).enable_clipboard) << "any value but 0 is true for VNC";
    // Both getters read the same column of the same row, so the stored 2 means on for one protocol
    // and off for the other.
    EXPECT_FALSE(store().get_server_details(id).enable_clipboard) << "but only 1 is true for RDP";
    EXPECT_EQ(must(store().get_vnc_details(id)).port, 5900);
    set(id, "enable_clipboard = NULL");
    EXPECT_TRUE(must(store().get_vnc_details(id)).enable_clipboard);

    // "standard" differs from the allowed "Standard" only in case and still becomes "TLS"; the
    // unknown "Grey" becomes "TrueColor".
    must(store().update_vnc_details(id, {"vnc.example", 5901, "me", false, "standard", true, false, "Grey"}));
    db::VncDetails stored = must(store().get_vnc_details(id));
    EXPECT_EQ(stored, (db::VncDetails{"vnc.example", 5901, "me", false, "TLS", true, false, "TrueColor"}));

    must(store().update_vnc_details(id,
                                    {"vnc.example", 5901, "me", true, "Standard", false, true, "HighColor"}));
    EXPECT_EQ(must(store().get_vnc_details(id)).security_mode, "Standard");
    set(id, "security_mode = 'standard', color_depth = 'lowcolor'", "server_vnc", "server_id");
    // VNC choices are normalised on reading as well as on writing, whereas the RDP getter returns
    // a stored quality as it is.
    stored = must(store().get_vnc_details(id));
    EXPECT_EQ(stored.security_mode, "TLS");
    EXPECT_EQ(stored.color_depth, "TrueColor");
    EXPECT_EQ(store().get_vnc_details(id + 3).error().kind, db::DbError::Kind::NoRow);
}

TEST_F(DetailsTest, SharedFolderIsOneRowPerConnection) {
    int32_t id = must(store().add_server("rdp", -1));
    EXPECT_FALSE(must(store().get_server_share(id)).has_value());
    must(store().save_server_share(id, "/home/u/a", "A", true, false));
    must(store().save_server_share(id, "/home/u/b", "B", false, true));
    auto share = must(store().get_server_share(id));
    ASSERT_TRUE(share);
    EXPECT_EQ(*share, (db::ServerShare{id, "/home/u/b", "B", false, true}));
    EXPECT_EQ(store().connection().execAndGet("SELECT COUNT(*) FROM server_shares").getInt(), 1);
    set(id, "read_only = 3, enabled = 0", "server_shares", "server_id");
    share = must(store().get_server_share(id));
    EXPECT_TRUE(share->read_only);
    EXPECT_FALSE(share->enabled);
}

// An SSH or VNC update writes the connection's row and its side row: both or neither, whether the
// side row is new or replaced.
TEST_F(DetailsTest, TwoStatementUpdatesAreWrittenWholeOrNotAtAll) {
    // The before and after values differ in every field, so a write to just one of the two tables
    // shows up in the comparison.
    const db::SshDetails ssh_before{"old.example", 22, "u", "", "", 30, false};
    const db::SshDetails ssh_after{"new.example", 2222, "v", "/k/id", "gw", 60, true};
    const db::VncDetails vnc_before{"old.example", 5900, "u", true, "TLS", false, true, "TrueColor"};
    const db::VncDetails vnc_after{"new.example", 5901, "v", false, "Standard", true, false, "LowColor"};
    for (const bool side_rows : {true, false}) {
        SCOPED_TRACE(side_rows ? "side rows replaced" : "side rows new");
        const int32_t ssh = must(store().add_server_with_protocol("ssh", -1, "SSH"));
        const int32_t vnc = must(store().add_server_with_protocol("vnc", -1, "VNC"));
        must(store().update_ssh_details(ssh, ssh_before));
        must(store().update_vnc_details(vnc, vnc_before));
        // The side values of both "before" structs equal the defaults read without a side row, so
        // the same expectations hold in both rounds.
        if (!side_rows) store().connection().exec("DELETE FROM server_ssh; DELETE FROM server_vnc");
        // RAISE(ABORT) undoes only the failing statement, not earlier ones of the same
        // transaction. The connection row therefore returns to its old values only if the store
        // itself rolls back.
        for (const char *table : {"server_ssh", "server_vnc"})
            store().connection().exec(std::string("CREATE TRIGGER blocked_") + table + " BEFORE INSERT ON " +
                                      table + " BEGIN SELECT RAISE(ABORT, 'blocked by test'); END");

        auto refused = store().update_ssh_details(ssh, ssh_after);
        ASSERT_FALSE(refused.ok());
        EXPECT_NE(refused.error().message.find("blocked by test"), std::string::npos);
        EXPECT_EQ(must(store().get_ssh_details(ssh)), ssh_before)
            << "the connection row is not written alone";
        ASSERT_FALSE(store().update_vnc_details(vnc, vnc_after).ok());
        EXPECT_EQ(must(store().get_vnc_details(vnc)), vnc_before);

        // The triggers must go before the retry, and also because the next round creates them
        // under the same names. The retry shows that a refused update does not hinder later ones.
        store().connection().exec("DROP TRIGGER blocked_server_ssh; DROP TRIGGER blocked_server_vnc");
        must(store().update_ssh_details(ssh, ssh_after));
        must(store().update_vnc_details(vnc, vnc_after));
        EXPECT_EQ(must(store().get_ssh_details(ssh)), ssh_after);
        EXPECT_EQ(must(store().get_vnc_details(vnc)), vnc_after);
    }
}

// The inspector's save is all or nothing: a refused shared folder leaves the settings and the
// local password copy as they were.
TEST_F(DetailsTest, RdpSaveIsOneTransaction) {
    int32_t id = must(store().add_server("rdp", -1));
    db::RdpDetails details{"new.example", "3390", "u", "1280x720", "85%", false, false, true, "NLA", "Good"};
    // The server id of 0 is not what gets stored: the row read back carries the id passed to the
    // save.
    const db::ServerShare share{0, "/srv/data", "Data", false, true};
    must(store().save_rdp_connection(id, details, share, "copy"));
    EXPECT_EQ(store().get_server_details(id), details);
    EXPECT_EQ(*must(store().get_server_share(id)), (db::ServerShare{id, "/srv/data", "Data", false, true}));
    EXPECT_EQ(column(id, "password"), "copy");

    // This trigger fires on UPDATE, so it depends on the first save having created the share row;
    // the second save then takes the update path and is refused.
    store().connection().exec(
        "CREATE TRIGGER blocked BEFORE UPDATE ON server_shares BEGIN SELECT RAISE(ABORT, 'blocked by test'); "
        "END");
    db::RdpDetails changed = details;
    changed.ip = "other.example";
    EXPECT_FALSE(store().save_rdp_connection(id, changed, share, "other").ok());
    EXPECT_EQ(store().get_server_details(id), details);
    EXPECT_EQ(column(id, "password"), "copy");

    // The full save reports a missing entry as NoRow, where update_server_details alone returns
    // success.
    auto gone = store().save_rdp_connection(id + 1, details, share, "");
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().kind, db::DbError::Kind::NoRow);
    EXPECT_EQ(gone.error().cause(), "The entry no longer exists.");
}

}  // namespace
