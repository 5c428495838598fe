// Reading and importing a backup at the document's bounds: a 5 MiB file with 5000 items.
#include "db/database.h"
#include "db/transfer/backup.h"
#include "db/transfer/store_transfer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

using namespace db::transfer;

// 5000 items in folders of 50, padded so that the pretty file lands just under 5 MiB.
Backup large_backup() {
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
        item.name = "connection " + std::to_string(ref) + " " + std::string(430, 'n');
        item.ip = "host-" + std::to_string(ref) + ".example.org";
        item.port = "3389";
        item.username = "user" + std::to_string(ref);
        backup.items.push_back(std::move(item));
    }
    return backup;
}

void BM_ParseAndValidate(benchmark::State &state) {
    const std::string file = large_backup().to_json_pretty();
    if (file.size() > MAX_BACKUP_BYTES) state.SkipWithError("fixture exceeds the size cap");
    for (auto _ : state) {
        auto parsed = Backup::parse(file);
        if (!parsed) state.SkipWithError(parsed.error().display_text().c_str());
        benchmark::DoNotOptimize(parsed);
    }
    state.counters["bytes"] = double(file.size());
}
BENCHMARK(BM_ParseAndValidate)->Unit(benchmark::kMillisecond);

// A private data directory with a store that already holds 5000 rows.
class PopulatedStore {
public:
    PopulatedStore() {
        char pattern[] = "/tmp/quintaris-bench-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
        auto opened = db::Database::open();
        if (opened) {
            db_.emplace(std::move(opened).value());
            db_->connection().exec(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                "INSERT INTO servers (name, is_folder, is_expanded, level, parent_id, position) "
                "SELECT 'existing ' || i, 0, 0, 1, -1, i FROM n");
        }
    }
    ~PopulatedStore() {
        db_.reset();
        std::filesystem::remove_all(dir_);
    }
    db::Database *get() { return db_ ? &*db_ : nullptr; }

private:
    std::filesystem::path dir_;
    std::optional<db::Database> db_;
};

void BM_ImportIntoPopulatedStore(benchmark::State &state) {
    const Backup backup = large_backup();
    const ShareCheck accept = [](const std::string &, const std::string &, bool) { return true; };
    std::optional<PopulatedStore> store;
    for (auto _ : state) {
        state.PauseTiming();
        store.reset();
        store.emplace();
        state.ResumeTiming();
        if (!store->get()) {
            state.SkipWithError("the store could not be opened");
            break;
        }
        auto summary = import_backup(*store->get(), backup, accept);
        if (!summary) state.SkipWithError(summary.error().display_text().c_str());
    }
}
BENCHMARK(BM_ImportIntoPopulatedStore)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
