#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// What the seed programs write: each seed a file of its own in its target's folder.
namespace fuzz_seeds {

inline void write_seed(const std::filesystem::path &dir, const std::string &name,
                       const std::vector<uint8_t> &bytes) {
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write the seed " + (dir / name).string());
}

}  // namespace fuzz_seeds
