#pragma once

#include "db/backup_builders.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Files and test data of the backup tests, beside the documents of backup_builders.h.
namespace backup_test {

inline std::string read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The test data beside the suite's sources.
inline std::filesystem::path data_path(const std::string &name) {
    return std::filesystem::path(TEST_SOURCE_DIR) / "data" / name;
}

}  // namespace backup_test
