#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "peers/process.h"
#include "peers/sshd.h"
#include "peers/wait.h"

namespace {

using namespace std::chrono_literals;

constexpr const char *READY_FILE = "QUINTARIS_SSHD_PEER_READY";

// The PAM services of the sshd peers that process `pid` has written.
std::vector<std::filesystem::path> pam_services_of(pid_t pid) {
    std::vector<std::filesystem::path> found;
    const std::string prefix = "quintaris-test-sshd-" + std::to_string(pid) + "x";
    for (const auto &entry : std::filesystem::directory_iterator("/etc/pam.d"))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
    return found;
}

// A test process that is ended where it stands (a time-out's SIGTERM, while a login waits on its
// server's PAM question) leaves neither its sshd nor that server's PAM service behind: the test
// runs itself again as that process, which starts the server, says its port and waits.
TEST(SshdPeer, ATestProcessEndedBySigtermLeavesNoServerAndNoPamService) {
    if (const char *ready = std::getenv(READY_FILE)) {
        peers::SshClientHome client;
        peers::SshdOptions options;
        options.question = peers::PamQuestion{"Passcode: ", "1", 600s};
        const peers::Sshd server(client.authorized_keys(), options);
        std::ofstream(ready) << server.port() << "\n";
        for (;;) pause();
    }
    peers::TempDir dir;
    const auto ready = dir.path() / "ready";
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    peers::Process child({std::filesystem::read_symlink("/proc/self/exe").string(),
                          std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
                         {{READY_FILE, ready.string()}}, dir.path() / "child.log");
    unsigned short port = 0;
    ASSERT_TRUE(peers::wait_until([&] { return bool(std::ifstream(ready) >> port); }, 60s,
                                  [] { std::this_thread::sleep_for(50ms); }))
        << "the test process did not start its server";
    ASSERT_TRUE(peers::accepts_on_loopback(port));
    ASSERT_EQ(pam_services_of(child.pid()).size(), 1u);

    child.stop();
    EXPECT_TRUE(peers::wait_until(
        [&] { return !peers::accepts_on_loopback(port) && pam_services_of(child.pid()).empty(); }, 60s,
        [] { std::this_thread::sleep_for(50ms); }))
        << "the server or its PAM service outlived the test process";
}

}  // namespace
