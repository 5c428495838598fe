/*
 * Starts this test program again as a child that runs only the current test, optionally behind a
 * launcher that changes its privileges, and turns the way it ended into one number. It must be
 * called from within a running test, whose name it takes from GoogleTest.
 */
#include "peers/rerun.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>

#include "peers/process.h"
#include "peers/wait.h"

namespace peers {

int rerun_this_test(const std::vector<std::string> &launcher, const std::map<std::string, std::string> &env,
                    const std::filesystem::path &log, std::chrono::milliseconds limit) {
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::string> argv = launcher;
    argv.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    argv.push_back(std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name());
    Process child(argv, env, log);
    if (!wait_until([&] { return !child.running(); }, limit,
                    [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }))
        return -1;
    // A child ended by a signal has no exit status and gives -1, as one that ran out of time does.
    const int status = child.stop();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool overrides_file_access() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("CapEff:")) continue;
        // The mask is hexadecimal, one bit per capability number.
        const unsigned long long effective = std::stoull(line.substr(7), nullptr, 16);
        return (effective & ((1ull << CAP_DAC_OVERRIDE) | (1ull << CAP_DAC_READ_SEARCH))) != 0;
    }
    return false;
}

int rerun_without_file_access_override(const std::filesystem::path &log, std::chrono::milliseconds limit) {
    // Root regains at exec what its bounding set allows, so dropping the inheritable set alone
    // would not do.
    const std::string dropped = "-dac_override,-dac_read_search";
    return rerun_this_test({"setpriv", "--inh-caps=" + dropped, "--bounding-set=" + dropped, "--"}, {}, log,
                           limit);
}

}  // namespace peers
