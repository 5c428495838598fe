// Refresh and search of the connection tree over a store of 5000 entries: 500 expanded folders
// with 9 connections each. Each search iteration is one keystroke's work (listing, scoring and
// the row model update); the target is well under 16 ms.
#include <benchmark/benchmark.h>
#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/tree/tree.h"
#include "db/database.h"
#include "window/main_window.h"

namespace {

constexpr int FOLDERS = 500;
constexpr int PER_FOLDER = 9;

struct Fixture {
    Fixture() {
        char pattern[] = "/tmp/quintaris-tree-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
        store = std::make_shared<db::SharedStore>(db::Database::open().value());
        db::Database &database = store->db;
        database.connection().exec("BEGIN");
        for (int f = 0; f < FOLDERS; ++f) {
            const int32_t folder = database.add_folder("site-" + std::to_string(f), -1).value();
            (void)database.set_folder_expanded(folder, true);
            for (int s = 0; s < PER_FOLDER; ++s) {
                const int32_t id =
                    database.add_server("srv-" + std::to_string(f * PER_FOLDER + s), folder).value();
                db::RdpDetails details;
                details.ip = "10." + std::to_string(f % 250) + "." + std::to_string(s) + ".1";
                details.username = "user" + std::to_string(s);
                (void)database.update_server_details(id, details);
            }
        }
        database.connection().exec("COMMIT");
        app::tree::wire(window, store);
    }
    ~Fixture() { std::filesystem::remove_all(dir); }

    std::string dir;
    db::Store store;
    MainWindow window;
};

Fixture &fixture() {
    static int argc = 1;
    static char name[] = "tree_search_bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static Fixture instance;
    return instance;
}

void refresh(benchmark::State &state) {
    Fixture &f = fixture();
    for (auto _ : state) {
        std::lock_guard lock(f.store->mutex);
        benchmark::DoNotOptimize(app::tree::refresh_servers_list(f.window, f.store->db));
    }
    state.counters["rows"] = double(f.window.servers_rows().size());
}
BENCHMARK(refresh)->Unit(benchmark::kMillisecond);

// Typing "srv-12" one character at a time and deleting it again.
void search_keystroke(benchmark::State &state) {
    Fixture &f = fixture();
    const QString typed = QStringLiteral("srv-12");
    int step = 0;
    for (auto _ : state) {
        const int length = step < typed.size() ? step + 1 : 2 * typed.size() - step - 1;
        f.window.invoke_search_changed(typed.left(length));
        step = (step + 1) % (2 * typed.size());
    }
}
BENCHMARK(search_keystroke)->Unit(benchmark::kMillisecond);

// A query that matches by address and user name across the whole store.
void search_by_address(benchmark::State &state) {
    Fixture &f = fixture();
    for (auto _ : state) f.window.invoke_search_changed(QStringLiteral("1"));
    state.counters["rows"] = double(f.window.servers_rows().size());
}
BENCHMARK(search_by_address)->Unit(benchmark::kMillisecond);

}  // namespace
