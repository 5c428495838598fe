// Reading and restoring a backup at the document's bounds (a 5 MiB file with 5000 items), and
// what keeping a store within those bounds costs each change of the tree.
#include "db/database.h"
#include "db/transfer/backup.h"
#include "db/transfer/envelope.h"
#include "db/transfer/store_transfer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

using namespace db::transfer;

// 5000 items in folders of 50 with addresses `padding` characters long.
Backup padded_backup(size_t padding) {
    Backup backup;
    backup.format = "quintaris-backup";
    backup.format_version = 1;
    backup.items.reserve(MAX_BACKUP_ITEMS);
    uint32_t folder_ref = 0;
    for (uint32_t ref = 1; ref <= MAX_BACKUP_ITEMS; ++ref) {
        BackupItem item;
        item.ref = ref;
        item.position = int32_t(ref % 50);
        if (ref % 50 == 1) {
            item.is_folder = true;
            folder_ref = ref;
        } else {
            item.parent_ref = folder_ref;
            item.protocol = ref % 3 == 0 ? "SSH" : "RDP";
            if (item.protocol == "SSH")
                item.ssh = BackupSsh{"/home/user/.ssh/id_ed25519", "bastion", 30, false};
        }
        item.name = "connection " + std::to_string(ref);
        item.ip = "host-" + std::to_string(ref) + "." + std::string(padding, 'p') + ".example.org";
        item.port = "3389";
        item.username = "user" + std::to_string(ref);
        backup.items.push_back(std::move(item));
    }
    return backup;
}

// The largest backup a file holds: padded until the larger of its two files, the encrypted one,
// lands just under 5 MiB.
Backup large_backup() {
    size_t padding = 480;
    Backup backup = padded_backup(padding);
    while (envelope_file_size(backup.to_json().size()) > MAX_BACKUP_BYTES) {
        // Each character of padding is one more byte of every item's compact text.
        const size_t over = envelope_file_size(backup.to_json().size()) - MAX_BACKUP_BYTES;
        padding -= over * 3 / 4 / MAX_BACKUP_ITEMS + 1;
        backup = padded_backup(padding);
    }
    return backup;
}

void BM_ParseAndValidate(benchmark::State &state) {
    const std::string file = large_backup().to_json_pretty();
    for (auto _ : state) {
        auto parsed = Backup::parse(file);
        if (!parsed) {
            state.SkipWithError(parsed.error().display_text().c_str());
            break;
        }
        benchmark::DoNotOptimize(parsed);
    }
    state.counters["bytes"] = double(file.size());
}
BENCHMARK(BM_ParseAndValidate)->Unit(benchmark::kMillisecond);

// A store in a private data directory, removed with it; `rows` connections at the top level.
class BenchStore {
public:
    explicit BenchStore(int rows) {
        char pattern[] = "/tmp/quintaris-bench-XXXXXX";
        if (!::mkdtemp(pattern)) return;
        dir_ = pattern;
        ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
        auto opened = db::Database::open();
        if (!opened) return;
        db_.emplace(std::move(opened).value());
        db_->connection().exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(rows) +
            ") INSERT INTO servers (name, is_folder, is_expanded, level, parent_id, position) "
            "SELECT 'existing ' || i, 0, 0, 1, -1, i FROM n WHERE " +
            std::to_string(rows) + " > 0");
    }
    ~BenchStore() {
        db_.reset();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    BenchStore(const BenchStore &) = delete;
    BenchStore &operator=(const BenchStore &) = delete;
    db::Database *get() { return db_ ? &*db_ : nullptr; }

private:
    std::filesystem::path dir_;
    std::optional<db::Database> db_;
};

// Restoring the largest backup a file holds into an empty store: the import's checks and writes.
void BM_RestoreIntoAnEmptyStore(benchmark::State &state) {
    const Backup backup = large_backup();
    const ShareCheck accept = [](const std::string &, const std::string &, bool) { return true; };
    for (auto _ : state) {
        state.PauseTiming();
        BenchStore store(0);
        state.ResumeTiming();
        if (!store.get()) {
            state.SkipWithError("the store could not be opened");
            break;
        }
        auto summary = import_backup(*store.get(), backup, accept);
        if (!summary) {
            state.SkipWithError(summary.error().display_text().c_str());
            break;
        }
    }
}
BENCHMARK(BM_RestoreIntoAnEmptyStore)->Unit(benchmark::kMillisecond)->Iterations(5);

// Importing half the largest backup into a store that holds the other half: measured before the
// writes and again as written, the store ends at the bound.
void BM_ImportBesideEntries(benchmark::State &state) {
    Backup half = large_backup();
    half.items.resize(MAX_BACKUP_ITEMS / 2);
    const ShareCheck accept = [](const std::string &, const std::string &, bool) { return true; };
    for (auto _ : state) {
        state.PauseTiming();
        BenchStore store(int(MAX_BACKUP_ITEMS / 2 - 1));
        state.ResumeTiming();
        if (!store.get()) {
            state.SkipWithError("the store could not be opened");
            break;
        }
        auto summary = import_backup(*store.get(), half, accept);
        if (!summary) {
            state.SkipWithError(summary.error().display_text().c_str());
            break;
        }
    }
}
BENCHMARK(BM_ImportBesideEntries)->Unit(benchmark::kMillisecond)->Iterations(5);

// What every new entry, duplicate or move costs in a store of `range(0)` entries: the store is
// measured against the bounds of a backup file (rows read, both files' sizes computed).
void BM_AddWithinBounds(benchmark::State &state) {
    BenchStore store(int(state.range(0)));
    if (!store.get()) {
        state.SkipWithError("the store could not be opened");
        return;
    }
    db::Database &db = *store.get();
    int added = 0;
    for (auto _ : state) {
        auto made = change_within_bounds(db, [&]() -> db::DbResult<void> {
            auto id = db.add_server("added " + std::to_string(++added), -1);
            if (!id) return std::move(id).error();
            return {};
        });
        if (!made) {
            state.SkipWithError("the entry was refused");
            break;
        }
        state.PauseTiming();
        db.connection().exec("DELETE FROM servers WHERE name LIKE 'added %'");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddWithinBounds)->Arg(100)->Arg(4999)->Unit(benchmark::kMillisecond);

}  // namespace
