// What one backup file holds (5000 entries, 16 levels, 5 MiB), as each export measures its own
// file, and as the import and the changes of the tree keep the store within it.
#include "backup_store_fixture.h"
#include "db/transfer/envelope.h"

#include <functional>

using namespace db::transfer;
using namespace backup_test;

namespace {

class BackupBounds : public BackupStoreTest {
protected:
    // `count` connections at the top level, after what is there, numbered on in their names and
    // positions; their address and user name `padding` characters long.
    void add_connections(int count, int padding = 0) {
        const std::string first =
            std::to_string(store().connection().execAndGet("SELECT COUNT(*) FROM servers").getInt() + 1);
        const std::string pad =
            "substr(hex(zeroblob(" + std::to_string(padding) + ")), 1, " + std::to_string(padding) + ")";
        exec("WITH RECURSIVE n(i) AS (SELECT " + first + " UNION ALL SELECT i + 1 FROM n WHERE i < " + first +
             " + " + std::to_string(count - 1) +
             ") INSERT INTO servers (name, is_folder, is_expanded, level, parent_id, position, ip, username) "
             "SELECT 'c' || i, 0, 0, 1, -1, i, " +
             pad + ", " + pad + " FROM n");
    }

    // A chain of nested folders; the deepest one's id.
    int32_t add_chain(int depth, int32_t parent = -1) {
        for (int level = 1; level <= depth; ++level) parent = add_folder("f" + std::to_string(level), parent);
        return parent;
    }

    BackupReach reach() { return reach_of(must(read_tree(store()))); }
    size_t file_bytes(BackupFileKind file) {
        const BackupReach now = reach();
        return file == BackupFileKind::Plain ? now.plain_bytes : now.encrypted_bytes;
    }

    // Fills the store until its file of that kind is as large as one may be: one character more,
    // in the key path of the SSH connection "pad" (an inspector's edit), passes the bound. The
    // encrypted file, a third larger than the compact text, passes it first; the plain one passes
    // it only once the encrypted one is far past.
    void fill_file(BackupFileKind file) {
        pad_ = add_server("pad", -1, "SSH");
        set_pad(0);
        const size_t empty = file_bytes(file);
        add_connections(1200, 500);
        const size_t filled = file_bytes(file);
        ASSERT_LT(filled, MAX_BACKUP_BYTES / 2);
        // The later rows' numbers have a digit more: a few bytes each. Two rounds, the second
        // with what the first left, end within a row of the bound.
        const size_t per_row = (filled - empty) / 1200 + 4;
        for (int round = 0; round < 2; ++round)
            if (const size_t now = file_bytes(file); now + 2000 + per_row < MAX_BACKUP_BYTES)
                add_connections(int((MAX_BACKUP_BYTES - 2000 - now) / per_row), 500);
        // Each character of the key path is one more of either text.
        const Backup tree = must(read_tree(store()));
        const size_t pretty = tree.to_json_pretty().size(), compact = tree.to_json().size();
        auto size_with = [&](size_t pad) {
            return file == BackupFileKind::Plain ? pretty + pad : envelope_file_size(compact + pad);
        };
        size_t low = 0, high = 4097;  // the longest that fits, and the shortest that does not
        while (high - low > 1) {
            const size_t middle = (low + high) / 2;
            (size_with(middle) <= MAX_BACKUP_BYTES ? low : high) = middle;
        }
        ASSERT_TRUE(low > 0 && low < 4096) << "the padding does not reach the bound";
        pad_length_ = low;
        set_pad(pad_length_);
        ASSERT_EQ(file_bytes(file), size_with(pad_length_));
        ASSERT_LE(reach().shape.entries, MAX_BACKUP_ITEMS);
    }

    void set_pad(size_t length) {
        db::SshDetails details;
        details.ip = "pad.example";
        details.identity_file = std::string(length, 'k');
        must(store().update_ssh_details(pad_, details));
    }

    int32_t pad_ = -1;
    size_t pad_length_ = 0;
};

// A refusal: the bound passed and how far the store reaches, 0 for "past 5 MiB".
struct Refusal {
    BackupBound bound;
    size_t reach = 0;
};

template <class T>
void expect_refused(const TransferResult<T> &result, const Refusal &refusal) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), TransferError::Kind::BeyondBounds);
    EXPECT_EQ(result.error().bound(), refusal.bound);
    if (refusal.reach != 0)
        EXPECT_EQ(result.error().reach(), refusal.reach);
    else
        EXPECT_GT(result.error().reach(), MAX_BACKUP_BYTES);
}

// A store at each bound exports the files that fit, and each of them is restored into an empty
// store. Each export is measured by its own file: at the plain file's bound the encrypted one
// is refused, and one character past the encrypted file's bound the plain one is still written
// and restored. A restored tree sits in its "Imported" folder: one entry and one level more than
// the file held, which the export then names; a restored byte-sized store is smaller than its
// file (its entries lose their null parents), so it exports again. One past each bound, the
// file measured against it is not written.
TEST_F(BackupBounds, AtEachBoundTheExportWritesFilesAnEmptyStoreTakesAndOnePastItNothing) {
    struct Case {
        const char *name;
        std::function<void()> fill;
        std::function<void()> one_past;
        std::optional<Refusal> sealed_at_bound;
        std::optional<Refusal> restored;  // the restored store's plain export, when it is refused
        std::optional<Refusal> plain_past;
        Refusal sealed_past;
    };
    int32_t deepest = -1;
    store();  // opened in the first data directory, before fresh_store() moves to the second
    const Refusal too_many{BackupBound::Entries, 5001}, too_deep{BackupBound::Depth, 17};
    const Refusal sealed_too_large{BackupBound::EncryptedBytes};
    const Case cases[] = {
        {"entries", [&] { add_connections(5000); }, [&] { add_server("one more"); }, std::nullopt, too_many,
         too_many, too_many},
        {"nesting", [&] { deepest = add_chain(16); }, [&] { add_server("deeper", deepest); }, std::nullopt,
         too_deep, too_deep, too_deep},
        {"encrypted bytes", [&] { fill_file(BackupFileKind::Encrypted); }, [&] { set_pad(pad_length_ + 1); },
         std::nullopt, std::nullopt, std::nullopt, sealed_too_large},
        {"plain bytes", [&] { fill_file(BackupFileKind::Plain); }, [&] { set_pad(pad_length_ + 1); },
         sealed_too_large, std::nullopt, Refusal{BackupBound::PlainBytes, MAX_BACKUP_BYTES + 1},
         sealed_too_large},
    };
    db::Database &target = fresh_store();
    auto restore = [&](const std::string &file, bool encrypted) {
        target.connection().exec("DELETE FROM servers");
        return encrypted ? import_encrypted_backup(target, file, "pw", ACCEPT_ALL)
                         : import_backup(target, Backup::parse(file).value(), ACCEPT_ALL);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM servers");
        c.fill();
        auto plain = export_backup_file(store());
        ASSERT_TRUE(plain.ok()) << plain.error().display_text();
        EXPECT_LE(plain->size(), MAX_BACKUP_BYTES);
        auto sealed = export_encrypted_backup(store(), "pw");
        if (c.sealed_at_bound) {
            expect_refused(sealed, *c.sealed_at_bound);
        } else {
            ASSERT_TRUE(sealed.ok()) << sealed.error().display_text();
            EXPECT_LE(sealed->size(), MAX_BACKUP_BYTES);
        }

        for (const bool encrypted : {false, true}) {
            if (encrypted && !sealed) continue;
            SCOPED_TRACE(encrypted ? "encrypted" : "plain");
            auto restored = restore(encrypted ? *sealed : *plain, encrypted);
            ASSERT_TRUE(restored.ok()) << restored.error().display_text();
            auto again = export_backup_file(target);
            if (c.restored) {
                expect_refused(again, *c.restored);
            } else {
                ASSERT_TRUE(again.ok()) << again.error().display_text();
                EXPECT_LT(again->size(), plain->size());
            }
        }

        c.one_past();
        auto plain_past = export_backup_file(store());
        if (c.plain_past) {
            expect_refused(plain_past, *c.plain_past);
        } else {
            ASSERT_TRUE(plain_past.ok()) << plain_past.error().display_text();
            auto restored = restore(*plain_past, false);
            EXPECT_TRUE(restored.ok()) << restored.error().display_text();
        }
        expect_refused(export_encrypted_backup(store(), "pw"), c.sealed_past);
    }
}

// Below the bounds the round trip goes on: the restored store exports again, and that file is
// restored into another empty store, one "Imported" folder deeper.
TEST_F(BackupBounds, BelowTheBoundsARestoredStoreExportsAgain) {
    add_connections(4984);
    add_chain(15);
    ASSERT_EQ(reach().shape.entries, 4999u);
    auto first = export_backup_file(store());
    ASSERT_TRUE(first.ok()) << first.error().display_text();
    db::Database &target = fresh_store();
    ASSERT_TRUE(import_backup(target, Backup::parse(*first).value(), ACCEPT_ALL).ok());
    auto second = export_backup_file(target);
    ASSERT_TRUE(second.ok()) << second.error().display_text();
    exec("DELETE FROM servers");
    ASSERT_TRUE(import_backup(store(), Backup::parse(*second).value(), ACCEPT_ALL).ok());
    const TreeShape twice = reach().shape;
    EXPECT_EQ(twice.entries, 5001u);
    EXPECT_EQ(twice.depth, 17u);
}

// Into a store that holds entries, the import's "Imported" folder counts: the store as the import
// leaves it must still fit one backup file, said before anything is written, and checked again as
// written (the cleaned values decide the bytes).
TEST_F(BackupBounds, AnImportIntoAStoreWithEntriesCountsItsFolderAndLeavesTheStoreExportable) {
    add_server("here");
    std::vector<BackupItem> items;
    for (uint32_t ref = 1; ref <= 4998; ++ref) items.push_back(connection(ref));
    const Backup fills = document(std::move(items));
    ASSERT_TRUE(check_import(store(), fills).ok());
    ASSERT_TRUE(import_backup(store(), fills, ACCEPT_ALL).ok());
    ASSERT_EQ(reach().shape.entries, 5000u);
    const std::string full = dump_tables(store().connection());
    const TransferError one_more = TransferError::beyond_bounds(BackupBound::Entries, 5002);
    EXPECT_EQ(check_import(store(), document({connection(1)})).error(), one_more);
    EXPECT_EQ(import_backup(store(), document({connection(1)}), ACCEPT_ALL).error(), one_more);
    EXPECT_EQ(dump_tables(store().connection()), full);
    EXPECT_TRUE(export_backup(store()).ok());

    exec("DELETE FROM servers");
    add_server("here");
    ASSERT_TRUE(import_backup(store(), folder_chain(15), ACCEPT_ALL).ok());
    EXPECT_EQ(reach().shape.depth, 16u);
    EXPECT_EQ(import_backup(store(), folder_chain(16), ACCEPT_ALL).error(),
              TransferError::beyond_bounds(BackupBound::Depth, 17));

    // SSH connections with the longest key path an import keeps: about 4.8 KB each in the file.
    auto long_paths = [](uint32_t count) {
        Backup backup = document({});
        for (uint32_t ref = 1; ref <= count; ++ref) {
            BackupItem item = connection(ref, std::nullopt, "SSH");
            item.ssh = BackupSsh{std::string(4096, 'k'), "", 30, false};
            backup.items.push_back(std::move(item));
        }
        return backup;
    };
    exec("DELETE FROM servers");
    add_server("here");
    ASSERT_TRUE(import_backup(store(), long_paths(600), ACCEPT_ALL).ok());
    const std::string before = dump_tables(store().connection());
    for (const auto &refused : {check_import(store(), long_paths(600)).error(),
                                import_backup(store(), long_paths(600), ACCEPT_ALL).error()}) {
        EXPECT_EQ(refused.kind(), TransferError::Kind::BeyondBounds);
        EXPECT_EQ(refused.bound(), BackupBound::PlainBytes);
        EXPECT_GT(refused.reach(), MAX_BACKUP_BYTES);
    }
    EXPECT_EQ(dump_tables(store().connection()), before);

    // The plain file of this one fits, the encrypted one (a third larger) would not: an empty store
    // takes it, as it takes every plain file the export writes, and then writes the plain file
    // again but not the encrypted one. Into a store with entries it is refused as any import is
    // that would take either file past the bound.
    exec("DELETE FROM servers");
    const Backup plain_fits = long_paths(1000);
    ASSERT_LT(plain_fits.to_json_pretty().size(), MAX_BACKUP_BYTES - 1000);
    const size_t sealed_size = envelope_file_size(plain_fits.to_json().size());
    ASSERT_GT(sealed_size, MAX_BACKUP_BYTES);
    EXPECT_EQ(check_import(store(), plain_fits, ImportSource::EncryptedBackup).error(),
              TransferError::beyond_bounds(BackupBound::EncryptedBytes, sealed_size));
    EXPECT_EQ(check_import(store(), plain_fits, ImportSource::ConnectionFile).error(),
              TransferError::beyond_bounds(BackupBound::EncryptedBytes, sealed_size));
    ASSERT_TRUE(import_backup(store(), plain_fits, ACCEPT_ALL).ok());
    EXPECT_TRUE(export_backup_file(store()).ok());
    expect_refused(export_encrypted_backup(store(), "pw"), {BackupBound::EncryptedBytes});
    exec("DELETE FROM servers");
    add_server("here");
    expect_refused(import_backup(store(), plain_fits, ACCEPT_ALL), {BackupBound::EncryptedBytes});
}

// What the tree adds, and a move, keep the store within what one backup file holds and leave it
// untouched when they cannot; a store an older version let grow past a bound still takes the
// changes that do not take it further.
TEST_F(BackupBounds, ChangesOfTheTreeStayWithinWhatABackupHolds) {
    auto change = [&](const std::function<db::DbResult<void>()> &step) {
        return change_within_bounds(store(), step);
    };
    auto refused_with = [&](const std::function<db::DbResult<void>()> &step, BackupBound bound,
                            size_t reach) {
        const std::string before = dump_tables(store().connection());
        auto made = change(step);
        ASSERT_FALSE(made.ok());
        ASSERT_TRUE(std::holds_alternative<TransferError>(made.error()));
        const auto &error = std::get<TransferError>(made.error());
        EXPECT_EQ(error.bound(), bound);
        if (reach != 0)
            EXPECT_EQ(error.reach(), reach);
        else
            EXPECT_GT(error.reach(), MAX_BACKUP_BYTES);
        EXPECT_EQ(dump_tables(store().connection()), before);
    };
    auto ignore_id = [](db::DbResult<int32_t> made) -> db::DbResult<void> {
        if (!made) return std::move(made).error();
        return {};
    };

    add_connections(4997);
    const int32_t folder = add_folder("folder");
    const int32_t source = add_server("source", folder);
    ASSERT_TRUE(change([&] { return ignore_id(store().duplicate_server(source, "copy")); }).ok());
    refused_with([&] { return ignore_id(store().duplicate_server(source, "copy 2")); }, BackupBound::Entries,
                 5001);
    refused_with([&] { return ignore_id(store().add_folder("f", -1)); }, BackupBound::Entries, 5001);
    refused_with([&] { return ignore_id(store().add_server_with_protocol("s", folder, "SSH")); },
                 BackupBound::Entries, 5001);

    exec("DELETE FROM servers");
    const int32_t deepest = add_chain(16);
    const int32_t loose = add_folder("loose");
    add_server("inside loose", loose);
    refused_with([&] { return ignore_id(store().add_server("deeper", deepest)); }, BackupBound::Depth, 17);
    refused_with([&] { return store().move_item(loose, deepest - 1); }, BackupBound::Depth, 17);
    EXPECT_TRUE(change([&] { return store().move_item(loose, deepest - 2); }).ok());

    exec("DELETE FROM servers");
    fill_file(BackupFileKind::Encrypted);
    refused_with([&] { return ignore_id(store().duplicate_server(pad_, "pad copy")); },
                 BackupBound::EncryptedBytes, 0);

    // Past a bound already: a move stays, a new entry does not; the store's own failure is passed on.
    exec("DELETE FROM servers");
    add_connections(5001);
    const int32_t box = add_folder("box");
    EXPECT_TRUE(change([&] { return store().move_item(box, -1); }).ok());
    refused_with([&] { return ignore_id(store().add_folder("more", box)); }, BackupBound::Entries, 5003);
    auto failed = change([&] { return store().move_item(box, 99999); });
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(std::holds_alternative<db::DbError>(failed.error()));
}

}  // namespace
