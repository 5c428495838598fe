/*
 * Carries the slow disk's settings to a child process through environment variables: slow_disk()
 * writes them, the preloaded module acts on them, and slow_disk_folder() reads the folder back
 * inside the child.
 */
#include "peers/slow_disk.h"

#include <cstdlib>

#include "peers/rerun.h"

namespace peers {

std::map<std::string, std::string> slow_disk(const std::filesystem::path &folder,
                                             std::chrono::milliseconds each_flush) {
    // Options already set are kept and the new one is joined on by a colon: detect_leaks=0 becomes
    // detect_leaks=0:verify_asan_link_order=0.
    const char *asan = std::getenv("ASAN_OPTIONS");
    return {{"LD_PRELOAD", SLOW_FLUSH_MODULE},
            {"QUINTARIS_SLOW_FLUSH_FOLDER", folder.string()},
            {"QUINTARIS_SLOW_FLUSH_MS", std::to_string(each_flush.count())},
            {"ASAN_OPTIONS",
             std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0"}};
}

std::optional<std::filesystem::path> slow_disk_folder() {
    const char *folder = std::getenv("QUINTARIS_SLOW_FLUSH_FOLDER");
    if (!folder || !*folder) return std::nullopt;
    return std::filesystem::path(folder);
}

int rerun_on_slow_disk(const std::filesystem::path &folder, std::chrono::milliseconds each_flush,
                       const std::filesystem::path &log, std::chrono::milliseconds limit) {
    return rerun_this_test({}, slow_disk(folder, each_flush), log, limit);
}

}  // namespace peers
