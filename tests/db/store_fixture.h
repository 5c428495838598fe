#pragma once

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "db/database.h"
#include "peers/process.h"

// A private data directory per test (XDG_DATA_HOME), the store file inside it, and a second
// raw connection for preparing and inspecting rows behind the store's back.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
        ::setenv("HOME", dir_.path().c_str(), 1);
        ::unsetenv("TERVIK_DISABLE_CRASH_REPORTS");
    }

    std::filesystem::path data_dir() const { return dir_.path() / "quintaris"; }
    std::filesystem::path store_file() const { return data_dir() / db::STORE_FILE_NAME; }

    // Opens the store, failing the test when it cannot.
    db::Database &store() {
        if (!store_) {
            auto opened = db::Database::open();
            if (!opened) ADD_FAILURE() << opened.error().joined();
            store_.emplace(std::move(opened).value());
        }
        return *store_;
    }

    SQLite::Database raw() {
        std::filesystem::create_directories(data_dir());
        return SQLite::Database(store_file().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    }

    int user_version() { return raw().execAndGet("PRAGMA user_version").getInt(); }

    peers::TempDir dir_;
    std::optional<db::Database> store_;
};

// Unwraps a store result, failing the test with the store's text.
template <class T>
T must(db::DbResult<T> result) {
    if (!result) {
        ADD_FAILURE() << result.error().text();
        return T{};
    }
    return std::move(result).value();
}

inline void must(db::DbResult<void> result) {
    if (!result) ADD_FAILURE() << result.error().text();
}
