/*
 * Puts real files, links and directories in a private directory and checks what read_policy_file
 * reports for them: the text, an error, or that the file is missing. These answers must stay
 * apart, because a missing file means no policy while an error has to block. The path is brought
 * into a known state before each read, so no result depends on the mode or kind of file left by
 * the one before.
 */
#include "security/policy_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "policy_fixture.h"

namespace {

namespace fs = std::filesystem;
using security::policy_file::read_policy_file;

using PolicyFileText = PolicyFiles;

// Every policy reader reads its file through one check: a file that others may change, an
// oversized one, and a link to nothing fail closed with a reason; a missing file is no policy.
TEST_F(PolicyFileText, FilesOthersCouldHaveWrittenFailClosed) {
    struct Case {
        const char *what;
        mode_t mode;
        size_t bytes;
        const char *reason;  // empty: read as it is
    };
    const Case cases[] = {
        {"owner-writable", 0644, 10, ""},
        {"read-only for everyone", 0444, 10, ""},
        {"group-writable", 0664, 10, "writable by users other than its owner, mode 664"},
        {"world-writable", 0606, 10, "writable by users other than its owner, mode 606"},
        {"exactly 1 MiB", 0644, security::policy_file::MAX_POLICY_FILE_BYTES, ""},
        {"one byte more", 0644, security::policy_file::MAX_POLICY_FILE_BYTES + 1, "larger than 1 MiB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write(std::string(c.bytes, '#').c_str(), nullptr);
        // The mode is set after the write because put() makes the file 0644. chmod ignores the
        // umask, so 0664 stays 0664.
        ASSERT_EQ(::chmod(system_file().c_str(), c.mode), 0);
        auto read = read_policy_file(system_file());
        EXPECT_FALSE(read.missing);
        EXPECT_EQ(read.error, c.reason);
        EXPECT_EQ(read.text.size(), *c.reason ? 0 : c.bytes);
    }
}

TEST_F(PolicyFileText, ALinkToNothingIsNotAMissingPolicy) {
    // With nullptr, write() leaves etc/ absent as well, so the link's directory has to be made
    // here.
    write(nullptr, "enabled = true\n");
    fs::create_directories(system_file().parent_path());
    fs::create_symlink(dir_.path() / "gone.toml", system_file());
    auto dangling = read_policy_file(system_file());
    EXPECT_FALSE(dangling.missing);
    EXPECT_EQ(dangling.error, "a symbolic link to a file that does not exist");

    // remove() takes away the link and not its target; create_symlink() would throw on a path
    // still in use.
    fs::remove(system_file());
    fs::create_symlink(user_file(), system_file());
    EXPECT_EQ(read_policy_file(system_file()).text, "enabled = true\n") << "a link to a file is that file";

    fs::remove(system_file());
    EXPECT_TRUE(read_policy_file(system_file()).missing);
    EXPECT_TRUE(read_policy_file(dir_.path() / "no" / "such" / "policy.toml").missing);
    EXPECT_EQ(read_policy_file(dir_.path()).error, "not a regular file");
}

}  // namespace
