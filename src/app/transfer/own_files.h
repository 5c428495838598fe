#pragma once

#include <filesystem>
#include <optional>

namespace app::transfer {

// A file an export may not write: one of the program's own, in its data directory.
struct OwnFile {
    std::filesystem::path data_dir;
    // The name chosen leads to such a file by a link (symbolic or hard) from another folder; else
    // the file would be written into the data directory itself, by whatever name of it.
    bool linked = false;
};

// Whether writing `target` would write into the data directory `data_dir` (its store, its keys,
// its logs): a file in it or in one of its folders, reached by their own names or by any other (a
// linked folder, a mount of it), or a link elsewhere to one of its files. Nothing when there is
// no data directory.
std::optional<OwnFile> own_file(const std::filesystem::path &target,
                                const std::optional<std::filesystem::path> &data_dir);

}  // namespace app::transfer
