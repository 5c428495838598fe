/*
 * Reads and writes the settings of a single connection. What the protocols share lives in the
 * connection's row in servers; SSH, VNC and shared-folder settings live in side tables with one
 * row per connection. The SSH and VNC readers need the main row but treat a missing side row as
 * defaults, and the side-row writers insert or update as needed. The two inspector saves go
 * through save_connection, which checks that the connection exists, stores the password copy if
 * there is one, and runs the settings writers before its commit. Failures inside are thrown and
 * come back to the caller as a DbResult.
 */
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <string_view>

#include "common/decimal.h"
#include "db/database.h"
#include "db/sql.h"
#include "db/validators.h"

namespace db {
namespace {

// A stored port by the form's number rule, 1..65535; anything else gives the fallback.
uint16_t parse_port(const std::optional<std::string> &text, uint16_t fallback) {
    // A NULL port, text that does not parse and 0 all end at the fallback: with fallback 22,
    // "2222" gives 2222, while "0" and "70000" give 22.
    if (!text) return fallback;
    const auto value = common::parse_whole_number(*text, 65535);
    return value && *value != 0 ? uint16_t(*value) : fallback;
}

// The columns the SSH and VNC readers have in common. The port stays optional text, because each
// protocol has its own fallback for it in parse_port.
struct ConnectionColumns {
    std::string ip;
    std::optional<std::string> port;
    std::string username;
};

// Reads by position, so a query passed here must select ip, port and username as its first three
// columns, in that order; further columns may follow, as in get_vnc_details.
ConnectionColumns read_connection_columns(SQLite::Statement &query) {
    return {sql::optional_text_column(query, 0).value_or(""), sql::optional_text_column(query, 1),
            sql::optional_text_column(query, 2).value_or("")};
}

}  // namespace

// Drops the error, so a caller cannot tell a missing row or a busy store from a connection that
// really has default settings; read_server_details keeps them apart.
RdpDetails Database::get_server_details(int32_t id) {
    auto read = read_server_details(id);
    return read ? std::move(read).value() : RdpDetails{};
}

DbResult<RdpDetails> Database::read_server_details(int32_t id) {
    return sql::guarded([&] {
        RdpDetails details;
        SQLite::Statement query(*connection_,
                                "SELECT ip, port, username, resolution, resolution_scale, enable_clipboard, "
                                "enable_audio, enable_microphone, security_protocol, quality FROM servers "
                                "WHERE id = ?1");
        query.bind(1, id);
        if (!query.executeStep()) throw DbError::no_row();
        // A field is overwritten only when the column holds text, so NULL or a value of another
        // type leaves the default that RdpDetails was built with.
        auto text = [&](int index, std::string &field) {
            if (query.getColumn(index).isText()) field = query.getColumn(index).getString();
        };
        // Only exactly 1 counts as true: a stored 2 reads as false, and a NULL or non-integer
        // value keeps the default.
        auto flag = [&](int index, bool &field) {
            if (query.getColumn(index).isInteger()) field = query.getColumn(index).getInt64() == 1;
        };
        text(0, details.ip);
        text(1, details.port);
        text(2, details.username);
        text(3, details.resolution);
        text(4, details.resolution_scale);
        flag(5, details.enable_clipboard);
        flag(6, details.enable_audio);
        flag(7, details.enable_microphone);
        text(8, details.security_protocol);
        text(9, details.quality);
        return details;
    });
}

// An id without a row matches nothing and still reports success, since the number of changed rows
// is not looked at here. save_rdp_connection gets its NoRow from the check in save_connection
// instead.
DbResult<void> Database::update_server_details(int32_t id, const RdpDetails &details) {
    return sql::guarded([&] {
        sql::execute(
            *connection_,
            "UPDATE servers SET ip = ?1, port = ?2, username = ?3, resolution = ?4, "
            "resolution_scale = ?5, enable_clipboard = ?6, enable_audio = ?7, enable_microphone = ?8, "
            "security_protocol = ?9, quality = ?10 WHERE id = ?11",
            details.ip, details.port, details.username, validate_resolution(details.resolution),
            validate_resolution_scale(details.resolution_scale), sql::flag(details.enable_clipboard),
            sql::flag(details.enable_audio), sql::flag(details.enable_microphone),
            validate_security_protocol(details.security_protocol), validate_quality(details.quality), id);
    });
}

DbResult<SshDetails> Database::get_ssh_details(int32_t id) {
    return sql::guarded([&] {
        SshDetails details;
        SQLite::Statement row(*connection_, "SELECT ip, port, username FROM servers WHERE id = ?1");
        row.bind(1, id);
        if (!row.executeStep()) throw DbError::no_row();
        ConnectionColumns columns = read_connection_columns(row);
        details.ip = columns.ip;
        details.port = parse_port(columns.port, DEFAULT_SSH_PORT);
        details.username = columns.username;

        SQLite::Statement side(
            *connection_,
            "SELECT identity_file, jump_host, keepalive_secs, forward_agent FROM server_ssh "
            "WHERE server_id = ?1");
        side.bind(1, id);
        // No side row means that no SSH settings were ever stored for this connection; the
        // SshDetails defaults then stand, and the read still succeeds.
        if (side.executeStep()) {
            details.identity_file = sql::text_column(side, 0);
            details.jump_host = sql::text_column(side, 1);
            // Clamped while still a signed 64-bit number: a stored -5 becomes 0, where a direct
            // cast to uint32_t would have made it 4294967291.
            details.keepalive_secs =
                uint32_t(std::clamp<int64_t>(sql::int_column(side, 2), 0, MAX_SSH_KEEPALIVE_SECS));
            details.forward_agent = sql::int_column(side, 3) != 0;
        }
        return details;
    });
}

DbResult<void> Database::update_ssh_details(int32_t id, const SshDetails &details) {
    return sql::guarded([&] {
        // IMMEDIATE takes the write lock at the start, so any wait for another program's lock
        // comes before the first change rather than between the two statements.
        sql::Transaction transaction(*connection_, "BEGIN IMMEDIATE");
        sql::execute(*connection_, "UPDATE servers SET ip = ?1, port = ?2, username = ?3 WHERE id = ?4",
                     details.ip, std::to_string(details.port), details.username, id);
        // The first save inserts the side row and later ones update it in place, so the caller
        // need not know whether it exists. The keepalive is capped at the same limit that
        // get_ssh_details applies when reading.
        sql::execute(
            *connection_,
            "INSERT INTO server_ssh (server_id, identity_file, jump_host, keepalive_secs, forward_agent) "
            "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(server_id) DO UPDATE SET "
            "identity_file = excluded.identity_file, jump_host = excluded.jump_host, "
            "keepalive_secs = excluded.keepalive_secs, forward_agent = excluded.forward_agent",
            id, details.identity_file, details.jump_host,
            std::min(details.keepalive_secs, MAX_SSH_KEEPALIVE_SECS), sql::flag(details.forward_agent));
        transaction.commit();
    });
}

DbResult<VncDetails> Database::get_vnc_details(int32_t id) {
    return sql::guarded([&] {
        VncDetails details;
        SQLite::Statement row(*connection_,
                              "SELECT ip, port, username, enable_clipboard FROM servers WHERE id = ?1");
        row.bind(1, id);
        if (!row.executeStep()) throw DbError::no_row();
        ConnectionColumns columns = read_connection_columns(row);
        details.ip = columns.ip;
        details.port = parse_port(columns.port, DEFAULT_VNC_PORT);
        details.username = columns.username;
        // A NULL clipboard flag reads as on, and any value other than 0 counts as true, unlike the
        // exact 1 that read_server_details asks for.
        details.enable_clipboard = sql::optional_int_column(row, 3).value_or(1) != 0;

        SQLite::Statement side(*connection_,
                               "SELECT security_mode, view_only, shared_session, color_depth FROM server_vnc "
                               "WHERE server_id = ?1");
        side.bind(1, id);
        if (side.executeStep()) {
            // Checked on reading as well as on writing, so a value put in the table by other means
            // is still normalised before a caller sees it.
            details.security_mode = validate_vnc_security_mode(sql::text_column(side, 0));
            details.view_only = sql::int_column(side, 1) != 0;
            details.shared_session = sql::int_column(side, 2) != 0;
            details.color_depth = validate_vnc_color_depth(sql::text_column(side, 3));
        }
        return details;
    });
}

DbResult<void> Database::update_vnc_details(int32_t id, const VncDetails &details) {
    return sql::guarded([&] {
        sql::Transaction transaction(*connection_, "BEGIN IMMEDIATE");
        sql::execute(
            *connection_,
            "UPDATE servers SET ip = ?1, port = ?2, username = ?3, enable_clipboard = ?4 WHERE id = ?5",
            details.ip, std::to_string(details.port), details.username, sql::flag(details.enable_clipboard),
            id);
        // Both choice values pass through their validators before they are stored; the two flags
        // are written in the integer form that the reader compares with 0.
        sql::execute(
            *connection_,
            "INSERT INTO server_vnc (server_id, security_mode, view_only, shared_session, color_depth) "
            "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(server_id) DO UPDATE SET "
            "security_mode = excluded.security_mode, view_only = excluded.view_only, "
            "shared_session = excluded.shared_session, color_depth = excluded.color_depth",
            id, validate_vnc_security_mode(details.security_mode), sql::flag(details.view_only),
            sql::flag(details.shared_session), validate_vnc_color_depth(details.color_depth));
        transaction.commit();
    });
}

DbResult<std::optional<ServerShare>> Database::get_server_share(int32_t id) {
    // The return type is spelled out because the lambda returns both nullopt and a ServerShare,
    // from which a single type could not be deduced.
    return sql::guarded([&]() -> std::optional<ServerShare> {
        SQLite::Statement query(
            *connection_,
            "SELECT server_id, local_path, drive_label, read_only, enabled FROM server_shares "
            "WHERE server_id = ?1");
        query.bind(1, id);
        if (!query.executeStep()) return std::nullopt;
        return ServerShare{sql::int32_column(query, 0), sql::text_column(query, 1),
                           sql::text_column(query, 2), sql::int_column(query, 3) != 0,
                           sql::int_column(query, 4) != 0};
    });
}

DbResult<void> Database::save_connection(int32_t id, const std::optional<std::string> &password_copy,
                                         const std::function<void()> &write_settings) {
    return sql::guarded([&] {
        // The branch without a password reads before it writes. Taking the write lock first avoids
        // having to turn a read transaction into a write one, which SQLite may refuse as busy
        // without calling the busy handler.
        sql::Transaction transaction(*connection_, "BEGIN IMMEDIATE");
        if (password_copy) {
            // The count also serves as the existence check: SQLite counts every row the WHERE
            // clause matches, even when the new value equals the old one, so 0 means that the
            // connection is gone.
            if (sql::execute(*connection_, "UPDATE servers SET password = ?1 WHERE id = ?2", *password_copy,
                             id) == 0)
                throw DbError::no_row();
        } else {
            // With no password to write there is no count to go by, so the row is looked up.
            // Without this, a settings update for a deleted connection could match nothing and
            // pass as saved.
            SQLite::Statement exists(*connection_, "SELECT 1 FROM servers WHERE id = ?1");
            exists.bind(1, id);
            if (!exists.executeStep()) throw DbError::no_row();
        }
        // Must come before the commit: an exception from here skips it, and the password written
        // above is rolled back with the rest.
        write_settings();
        transaction.commit();
    });
}

DbResult<void> Database::save_rdp_connection(int32_t id, const RdpDetails &details, const ServerShare &share,
                                             const std::optional<std::string> &password_copy) {
    return save_connection(id, password_copy, [&] {
        // update_server_details returns its error instead of throwing it. Throwing it again is
        // what stops save_connection before its commit; an ignored result would let half of the
        // save be stored.
        if (auto written = update_server_details(id, details); !written) throw written.error();
        if (auto written =
                save_server_share(id, share.local_path, share.drive_label, share.read_only, share.enabled);
            !written)
            throw written.error();
    });
}

DbResult<void> Database::save_vnc_connection(int32_t id, const VncDetails &details,
                                             const std::optional<std::string> &password_copy) {
    return save_connection(id, password_copy, [&] {
        // Thrown again for the same reason as in save_rdp_connection: a returned error alone would
        // not keep the password copy from being committed.
        if (auto written = update_vnc_details(id, details); !written) throw written.error();
    });
}

DbResult<void> Database::save_server_share(int32_t id, const std::string &local_path,
                                           const std::string &drive_label, bool read_only, bool enabled) {
    return sql::guarded([&] {
        // The conflict on server_id keeps one row per connection: a second save replaces all four
        // values of the first, and switching the share off keeps its row with enabled cleared.
        sql::execute(*connection_,
                     "INSERT INTO server_shares (server_id, local_path, drive_label, read_only, enabled) "
                     "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(server_id) DO UPDATE SET "
                     "local_path = excluded.local_path, drive_label = excluded.drive_label, "
                     "read_only = excluded.read_only, enabled = excluded.enabled",
                     id, local_path, drive_label, sql::flag(read_only), sql::flag(enabled));
    });
}

}  // namespace db
