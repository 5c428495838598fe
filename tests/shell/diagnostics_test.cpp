/*
 * Checks the crash log: the exact record format, which failures produce a record, and how the file
 * is limited and shared between threads. Tests that end in a crash run in a child process through
 * EXPECT_DEATH, and the parent then reads the log the child left. The fixture points the data home
 * at a temporary directory first, so the child inherits it and both use the same path.
 */
#include "shell/diagnostics.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <cstring>

#include <fstream>
#include <sstream>
#include <thread>

#include "peers/process.h"

namespace {

std::string read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CrashLog : public testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
        log_ = home_.path() / "quintaris" / "crash.log";
    }
    peers::TempDir home_;
    std::filesystem::path log_;
};

}  // namespace

TEST_F(CrashLog, PathFollowsDataHome) { EXPECT_EQ(diagnostics::crash_log_path(), log_); }

TEST(CrashRecord, ExactFiveLines) {
    // The time is passed in as an argument, which is what makes the whole text predictable.
    EXPECT_EQ(diagnostics::format_record("main", "src/x.cpp:10:5", "boom", 1700000000),
              "---- Quintaris 0.4.1-beta.2 panic ----\n"
              "  time (unix): 1700000000\n"
              "  thread: main\n"
              "  location: src/x.cpp:10:5\n"
              "  message: boom\n");
}

TEST_F(CrashLog, PanicInUnnamedWorkerAppendsOneRecordAndStillAborts) {
    EXPECT_DEATH(
        {
            diagnostics::install_panic_logger();
            std::thread([] { throw diagnostics::Panic("worker exploded"); }).join();
        },
        "worker exploded");
    // An exception leaving a thread function ends the process, so the child never returns from
    // join(). The record must therefore be on disk before the abort.
    const std::string text = read_file(log_);
    EXPECT_TRUE(text.starts_with("---- Quintaris 0.4.1-beta.2 panic ----\n  time (unix): ")) << text;
    EXPECT_NE(text.find("\n  thread: <unnamed>\n  location: "), std::string::npos) << text;
    // The location names this source file, so it points to where the Panic was thrown.
    EXPECT_NE(text.find("diagnostics_test.cpp:"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n  message: worker exploded\n")) << text;
    // Exactly five newlines mean a single record, not a second one written on the way to the
    // abort.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);

    struct stat info {};
    ASSERT_EQ(stat(log_.c_str(), &info), 0);
    // The log and its directory are private to the user: no group or other bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(log_.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(CrashLog, NamedThreadAndNonTextPayload) {
    EXPECT_DEATH(
        {
            diagnostics::install_panic_logger();
            std::thread([] {
                // The name must be set from inside the thread, as the call takes no thread
                // argument.
                diagnostics::name_current_thread("vnc-worker");
                // An int has no text to show, so the record carries a fixed placeholder instead.
                throw 42;
            }).join();
        },
        "");
    const std::string text = read_file(log_);
    EXPECT_NE(text.find("  thread: vnc-worker\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  message: <non-string panic payload>\n"), std::string::npos) << text;
}

// The main thread is "main" in its records, while the system's name for it, which is the
// process's, stays the program's.
TEST_F(CrashLog, TheMainThreadIsMainInItsRecordAndKeepsThePrograms) {
    EXPECT_DEATH(
        {
            diagnostics::install_panic_logger();
            std::thread([] {
                // PR_GET_NAME fills at most 16 bytes, terminator included.
                char before[16] = {};
                char after[16] = {};
                prctl(PR_GET_NAME, before, 0, 0, 0);
                diagnostics::name_main_thread();
                prctl(PR_GET_NAME, after, 0, 0, 0);
                // The comparison happens in the child, and the parent sees only its error output,
                // so the verdict is printed there for EXPECT_DEATH to match.
                std::fprintf(stderr, "system name %s\n", std::strcmp(before, after) == 0 ? "kept" : after);
                throw std::runtime_error("main failed");
            }).join();
        },
        "system name kept");
    EXPECT_NE(read_file(log_).find("  thread: main\n"), std::string::npos) << read_file(log_);
}

TEST_F(CrashLog, FatalSignalIsRecorded) {
    EXPECT_DEATH(
        {
            diagnostics::install_panic_logger();
            raise(SIGSEGV);
        },
        "");
    EXPECT_NE(read_file(log_).find("  message: fatal signal SEGV\n"), std::string::npos) << read_file(log_);
}

TEST_F(CrashLog, SizeLimitRestartsOnlyPastOneMebibyte) {
    std::filesystem::create_directories(log_.parent_path());
    // The two sizes straddle the boundary: a file exactly at the limit is appended to, and one
    // byte more makes it start over.
    for (std::uintmax_t size : {diagnostics::CRASH_LOG_LIMIT, diagnostics::CRASH_LOG_LIMIT + 1}) {
        { std::ofstream(log_, std::ios::binary | std::ios::trunc) << std::string(size, 'x'); }
        diagnostics::record_fatal_error("next", "f:1:2");
        const auto after = std::filesystem::file_size(log_);
        // Growth shows the old bytes were kept; a record header at the very start shows they were
        // dropped.
        if (size == diagnostics::CRASH_LOG_LIMIT)
            EXPECT_GT(after, size);
        else
            EXPECT_TRUE(read_file(log_).starts_with("---- Quintaris"));
    }
}

TEST_F(CrashLog, RecordsFromManyThreadsNeverInterleave) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([i] {
            // Eight threads write 25 records each, 200 in all. Each thread repeats its own letter
            // 500 times, so a mixed payload would contain two letters.
            for (int k = 0; k < 25; ++k)
                diagnostics::record_fatal_error(std::string(500, char('a' + i)), "f:1:1");
        });
    for (auto &thread : threads) thread.join();
    std::istringstream lines(read_file(log_));
    std::string line;
    int records = 0;
    while (std::getline(lines, line)) {
        if (line.starts_with("---- Quintaris")) ++records;
        if (line.starts_with("  message: ")) {
            // The prefix "  message: " is 11 characters long, so the rest of the line is the
            // payload.
            const std::string payload = line.substr(11);
            EXPECT_EQ(payload, std::string(500, payload[0]));
        }
    }
    EXPECT_EQ(records, 200);
}

TEST_F(CrashLog, UnwritableDirectoryWritesNothing) {
    // Directories cannot be created in /proc, even by root. The call must simply return, without a
    // record and without an error. SetUp() sets the variable afresh for the next test.
    setenv("XDG_DATA_HOME", "/proc/quintaris-no-such-dir", 1);
    diagnostics::record_fatal_error("lost", "f:1:1");
    EXPECT_FALSE(std::filesystem::exists("/proc/quintaris-no-such-dir"));
}

TEST_F(CrashLog, UncaughtStandardExceptionIsRecordedWithItsText) {
    EXPECT_DEATH(
        {
            diagnostics::install_panic_logger();
            std::thread([] { throw std::runtime_error("bad frame"); }).join();
        },
        "");
    // The text comes from what(), so an ordinary exception needs no Panic wrapper to be recorded.
    EXPECT_NE(read_file(log_).find("  message: bad frame\n"), std::string::npos) << read_file(log_);
}
