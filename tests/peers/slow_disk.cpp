#include "peers/slow_disk.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <thread>

#include "peers/process.h"
#include "peers/wait.h"

namespace peers {

std::map<std::string, std::string> slow_disk(const std::filesystem::path &folder,
                                             std::chrono::milliseconds each_flush) {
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
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    Process child({std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + name},
                  slow_disk(folder, each_flush), log);
    if (!wait_until([&] { return !child.running(); }, limit,
                    [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }))
        return -1;
    const int status = child.stop();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace peers
