/*
 * Runs real shell scripts on pseudo-terminals and checks what the child sees, what its output
 * stream delivers and how terminate ends it. A test spawns a Pty, reads through a clone of its
 * master side, and then calls terminate, which returns the exit code or the signal. State the
 * parent cannot get from the Pty, such as session and process group, is read from /proc, so these
 * checks need Linux. Reading and waiting loops mostly carry a deadline, so that a child that
 * misbehaves fails the test instead of hanging it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "peers/process.h"
#include "ssh/pty.h"

namespace ssh::pty {
namespace {

using namespace std::chrono_literals;

// ONLY marks this list as the source of the child's environment; HOME is left out so that finding
// it in the child would mean the parent's environment got through.
const command::Environment ENV = {{"PATH", "/usr/bin:/bin"}, {"ONLY", "this"}};

Pty spawn_shell(const std::string &script, std::uint16_t cols = 80, std::uint16_t rows = 24) {
    auto pty = Pty::spawn("/bin/sh", {"-c", script}, ENV, cols, rows);
    // The function returns a value, and GoogleTest's ASSERT macros work only in functions
    // returning void, so a failed spawn is thrown and ends the test that way.
    if (!pty) throw std::runtime_error(pty.error().joined());
    return std::move(*pty);
}

// Everything the child writes until the slave side closes.
std::string read_to_end(const Pty &pty) {
    auto fd = pty.try_clone_master();
    EXPECT_TRUE(fd);
    std::string out;
    std::uint8_t buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Waiting in slices of 100 ms brings the loop back to its deadline even when the child
        // writes nothing.
        if (*wait_readable(fd->get(), {}, 100ms) != Waited::Readable) continue;
        auto read = read_master(fd->get(), buffer);
        EXPECT_TRUE(read);
        if (read->kind == ReadResult::Kind::End) return out;
        out.append(reinterpret_cast<char *>(buffer), read->bytes);
    }
    ADD_FAILURE() << "no end of stream; got: " << out;
    return out;
}

// Fields of /proc/<pid>/stat after the command name: state, ppid, pgrp, session, tty_nr.
std::vector<long> stat_fields(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may itself hold spaces and parentheses, so the fields are counted from the
    // last ")"; adding 2 skips it and the space after it.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string state;
    long ppid = 0, pgrp = 0, session = 0, tty = 0;
    fields >> state >> ppid >> pgrp >> session >> tty;
    // The state is read but not returned, so index 0 is the parent, 1 the process group, 2 the
    // session and 3 the terminal.
    return {ppid, pgrp, session, tty};
}

// A zombie has ended and merely waits for its parent to collect it. The test cannot do that for a
// grandchild, so both states count as the end.
bool gone_or_zombie(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    if (!in) return true;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.substr(text.rfind(')') + 2, 1) == "Z";
}

TEST(Pty, ChildSeesItsTerminalSizeAndOnlyTheGivenEnvironment) {
    Pty pty = spawn_shell("stty size; env | sort | tr '\\n' ' '", 132, 43);
    const std::string out = read_to_end(pty);
    // spawn takes columns before rows while stty prints rows first, so 132 by 43 appears as "43
    // 132".
    EXPECT_NE(out.find("43 132"), std::string::npos) << out;
    EXPECT_NE(out.find("ONLY=this PATH=/usr/bin:/bin PWD="), std::string::npos) << out;
    EXPECT_EQ(out.find("HOME="), std::string::npos) << out;
    EXPECT_EQ(pty.terminate(500ms)->code, 0);
}

TEST(Pty, ChildLeadsItsOwnSessionOnTheTerminalWithNoOtherDescriptor) {
    // A descriptor of the parent without close-on-exec must not reach the child either.
    const int leaked = ::open("/dev/null", O_RDONLY);
    // ls writes straight to the terminal: a pipe to another command would be the shell's too.
    Pty pty = spawn_shell("test -r /dev/tty && echo TTY; ls -1 /proc/$$/fd; echo END; sleep 5");
    ::close(leaked);
    // read_to_end would not return until the shell had exited, and its /proc entry is needed
    // afterwards. Reading stops at END instead, while the shell is still in its sleep.
    auto fd = pty.try_clone_master();
    std::string out;
    std::uint8_t buffer[256];
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (out.find("END") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        if (*wait_readable(fd->get(), {}, 100ms) == Waited::Readable)
            if (auto read = read_master(fd->get(), buffer); read && read->kind == ReadResult::Kind::Data)
                out.append(reinterpret_cast<char *>(buffer), read->bytes);
    ASSERT_NE(out.find("END"), std::string::npos) << out;
    // The shell runs, so its session was set up before it started.
    const auto fields = stat_fields(pty.pid());
    EXPECT_EQ(fields[1], pty.pid());  // process group
    EXPECT_EQ(fields[2], pty.pid());  // session
    EXPECT_NE(fields[3], 0);          // controlling terminal
    std::istringstream words(out.substr(0, out.find("END")));
    const std::vector<std::string> listed{std::istream_iterator<std::string>(words), {}};
    // In the script $$ is the shell's process id, so the descriptor ls opens to read the directory
    // is not in the list. Just the three standard ones may appear.
    EXPECT_EQ(listed, (std::vector<std::string>{"TTY", "0", "1", "2"})) << out;
    EXPECT_EQ(pty.terminate(500ms)->signal, SIGHUP);
}

TEST(Pty, AFailedExecIsAnErrorWithItsReason) {
    auto missing = Pty::spawn("/nonexistent/ssh", {}, ENV, 80, 24);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().joined().find("No such file or directory"), std::string::npos);
    peers::TempDir dir;
    const auto plain = dir.path() / "ssh";
    // A file made by ofstream gets no execute bits, so the exec is refused even when the tests run
    // as root.
    std::ofstream(plain) << "#!/bin/sh\n";
    auto refused = Pty::spawn(plain, {}, ENV, 80, 24);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().joined().find("Permission denied"), std::string::npos);
}

TEST(Pty, AChildThatEndedIsReapedAtOnceWithItsCode) {
    Pty pty = spawn_shell("printf done; exit 7");
    EXPECT_EQ(read_to_end(pty), "done");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(*pty.terminate(5s), (ExitInfo{7, std::nullopt}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    // A child can be waited for only once, so a second terminate has to return the stored result.
    EXPECT_EQ(*pty.terminate(5s), (ExitInfo{7, std::nullopt}));
}

TEST(Pty, HangUpEndsTheWholeGroupAndAChildIgnoringItIsKilled) {
    // The background sleep starts before the trap and still dies of a hang-up, while the shell
    // ignores it. Without job control both are in the same process group, so one signal to the
    // group reaches both, and the shell is left for SIGKILL once the 300 ms have passed.
    Pty pty = spawn_shell("sleep 30 & bg=$!; trap '' HUP; echo $bg; while :; do sleep 1; done");
    auto fd = pty.try_clone_master();
    std::string out;
    std::uint8_t buffer[256];
    // The shell prints the process id after setting its trap, so a complete line also proves that
    // the hang-up is already being ignored.
    while (out.find('\n') == std::string::npos)
        if (*wait_readable(fd->get(), {}, 100ms) == Waited::Readable)
            if (auto read = read_master(fd->get(), buffer); read && read->kind == ReadResult::Kind::Data)
                out.append(reinterpret_cast<char *>(buffer), read->bytes);
    const pid_t background = std::stoi(out);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(*pty.terminate(300ms), (ExitInfo{std::nullopt, SIGKILL}));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 2s);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!gone_or_zombie(background) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(gone_or_zombie(background));
}

}  // namespace
}  // namespace ssh::pty
