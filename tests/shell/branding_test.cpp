/*
 * Checks how the desktop entry and icon are generated and installed below a data directory. The
 * entry carries two checksums, one of the icon and one of its own text, and these let a later
 * start tell its own files from ones somebody edited or replaced. The fixture installs into a
 * temporary directory, and tests then compare bytes, modes and inodes. Files the program does not
 * recognise as its own must be refused and left as they were.
 */
#include "shell/branding.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "peers/process.h"

namespace {

// A file that cannot be opened reads as an empty string rather than failing the test. The decision
// table relies on this when no icon was written.
std::string read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary, so the bytes are flushed and the file closed on return.
void write_file(const std::filesystem::path &path, const std::string &bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class DesktopFiles : public testing::Test {
protected:
    std::filesystem::path entry() const { return home_.path() / "applications/com.tervik.Quintaris.desktop"; }
    std::filesystem::path icon() const {
        return home_.path() / "icons/hicolor/256x256/apps/com.tervik.Quintaris.png";
    }
    common::Result<void> install(const std::string &exe = "/opt/quintaris/quintaris") {
        return branding::install_desktop_files(exe, home_.path());
    }
    static std::string icon_bytes() { return std::string(branding::icon_bytes()); }

    peers::TempDir home_;
};

// Keeps only the nine permission bits. The result of stat() is ignored, but the zeroed struct
// makes a missing path give 0, which matches none of the expected modes.
mode_t mode_of(const std::filesystem::path &path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

}  // namespace

TEST(DesktopEntry, ExactManagedText) {
    const std::string icon_sum = branding::checksum(branding::icon_bytes());
    const std::string text = branding::desktop_contents("/opt/q/quintaris", icon_sum);
    const std::string body =
        "[Desktop Entry]\nType=Application\nName=Quintaris\nExec=\"/opt/q/quintaris\" %u\n"
        "Icon=com.tervik.Quintaris\nStartupWMClass=com.tervik.Quintaris\nCategories=Network;RemoteAccess;\n"
        "Terminal=false\nComment=Remote desktop, VNC and SSH connection manager for Linux\n"
        "X-Quintaris-Icon-SHA256=" +
        icon_sum + "\n";
    // The last line is the checksum of every byte before it, including the newline that ends the
    // icon line, so it cannot cover itself.
    EXPECT_EQ(text, body + "X-Quintaris-Managed-SHA256=" + branding::checksum(body) + "\n");
    EXPECT_EQ(branding::managed_icon_hash(text), icon_sum);
    // The header and its newline fill indexes 0 to 15, so index 20 is the "=" of "Type=". One
    // changed byte breaks the recorded checksum and no icon hash is returned.
    std::string edited = text;
    edited[20] = 'X';
    EXPECT_FALSE(branding::managed_icon_hash(edited));
    // Losing only the final newline also disqualifies the text, though the checksum does not cover
    // that byte.
    EXPECT_FALSE(branding::managed_icon_hash(text.substr(0, text.size() - 1)));
}

TEST(DesktopEntry, ExecValueEscaping) {
    // The dollar sign gets two backslashes in the file and the percent sign is doubled, so that it
    // is not read as a field code such as %u.
    EXPECT_EQ(branding::exec_value("/opt/a b$c/run%x"), "/usr/bin/env \"/opt/a b\\\\$c/run%%x\"");
    // Escaping is applied twice, once for the quoted argument and once for the string value. A
    // quote or backtick therefore ends up behind two backslashes, and a single backslash becomes
    // four.
    EXPECT_EQ(branding::exec_value("/x/\"q`\\"), "\"/x/\\\\\"q\\\\`\\\\\\\\\"");
    EXPECT_EQ(branding::exec_value("/usr/bin/quintaris"), "\"/usr/bin/quintaris\"");
}

TEST(DesktopEntry, ExecutableTextRules) {
    EXPECT_TRUE(branding::executable_text("/opt/a b/q").ok());
    // The last two are control characters: DEL, and U+0085 written as two bytes. The latter is
    // valid UTF-8, so it must be refused as a character and not as bad encoding.
    for (const char *bad : {"relative/q", "/opt/a=b/q", "/opt/a\nb", "/opt/\x7f", "/opt/\xc2\x85x"})
        EXPECT_EQ(branding::executable_text(bad).error().message(),
                  "unsupported executable path for desktop integration")
            << bad;
    // The byte 0xff never occurs in UTF-8, so this path gets the encoding error instead.
    EXPECT_EQ(branding::executable_text("/opt/\xff").error().message(), "executable path is not UTF-8");
}

TEST_F(DesktopFiles, FirstStartWritesBothAndRunsCacheTools) {
    ASSERT_TRUE(install().ok());
    EXPECT_EQ(read_file(icon()), icon_bytes());
    EXPECT_EQ(read_file(entry()),
              branding::desktop_contents("/opt/quintaris/quintaris", branding::checksum(icon_bytes())));
    EXPECT_EQ(mode_of(entry()), 0644u);
    EXPECT_EQ(mode_of(icon()), 0644u);
    // The caches are the visible trace of the desktop tools having run.
    EXPECT_TRUE(std::filesystem::exists(home_.path() / "applications/mimeinfo.cache"));
    EXPECT_TRUE(std::filesystem::exists(home_.path() / "icons/hicolor/icon-theme.cache"));
}

// Whatever the umask lets through, nobody else may write what the installation creates: the
// folders, the two files, and the caches the desktop's tools write beside them.
TEST_F(DesktopFiles, EverythingCreatedHasItsOwnModeUnderAnOpenUmask) {
    // Neither "fresh" nor "share" exists, so the installation has to create both, and both modes
    // are checked below.
    const auto data_home = home_.path() / "fresh" / "share";
    // With a umask of 0 nothing is masked off, so a file created with 0666 would keep that mode
    // and fail below. The umask belongs to the whole process, so it is restored before the first
    // assertion that can leave the test.
    const mode_t before = ::umask(0);
    const auto installed = branding::install_desktop_files("/opt/quintaris/quintaris", data_home);
    ::umask(before);
    ASSERT_TRUE(installed.ok()) << installed.error().message();
    // The empty string stands for the data directory itself.
    for (const char *dir : {"", "applications", "icons", "icons/hicolor", "icons/hicolor/256x256",
                            "icons/hicolor/256x256/apps"})
        EXPECT_EQ(mode_of(data_home / dir), 0755u) << dir;
    EXPECT_EQ(mode_of(home_.path() / "fresh"), 0755u);
    for (const char *file :
         {"applications/com.tervik.Quintaris.desktop", "applications/mimeinfo.cache",
          "icons/hicolor/256x256/apps/com.tervik.Quintaris.png", "icons/hicolor/icon-theme.cache"})
        EXPECT_EQ(mode_of(data_home / file), 0644u) << file;
}

TEST_F(DesktopFiles, SecondStartWritesNothing) {
    ASSERT_TRUE(install().ok());
    // With the cache gone, its return after the second start would show that the tools had run
    // again.
    std::filesystem::remove(home_.path() / "applications/mimeinfo.cache");
    struct stat before_entry {
    }, before_icon{}, after_entry{}, after_icon{};
    stat(entry().c_str(), &before_entry);
    stat(icon().c_str(), &before_icon);
    ASSERT_TRUE(install().ok());
    stat(entry().c_str(), &after_entry);
    stat(icon().c_str(), &after_icon);
    // Replacing a file by renaming a new one over it would change the inode, so equal numbers show
    // that this did not happen.
    EXPECT_EQ(before_entry.st_ino, after_entry.st_ino);
    EXPECT_EQ(before_icon.st_ino, after_icon.st_ino);
    EXPECT_FALSE(std::filesystem::exists(home_.path() / "applications/mimeinfo.cache"))
        << "cache tools ran again";
}

TEST_F(DesktopFiles, MovedExecutableRewritesEntryOnly) {
    ASSERT_TRUE(install("/opt/old/quintaris").ok());
    struct stat before_icon {
    }, after_icon{};
    stat(icon().c_str(), &before_icon);
    ASSERT_TRUE(install("/opt/new/quintaris").ok());
    stat(icon().c_str(), &after_icon);
    // The executable path appears only in the entry, so a move gives no reason to replace the
    // icon.
    EXPECT_EQ(before_icon.st_ino, after_icon.st_ino);
    EXPECT_NE(read_file(entry()).find("Exec=\"/opt/new/quintaris\" %u\n"), std::string::npos);
}

TEST_F(DesktopFiles, DecisionTable) {
    const std::string exe = "/opt/quintaris/quintaris";
    // An entry as an earlier installation would have left it, recording the checksum of different
    // icon bytes.
    const std::string managed_old_icon = branding::desktop_contents(exe, branding::checksum("old icon"));
    struct Case {
        const char *name;
        std::optional<std::string> entry;
        std::optional<std::string> icon;
        std::string error;  // empty: success
        bool icon_written;
    };
    // The recorded checksum decides about the icon. In the second row the file holds "old icon",
    // which matches it, so the icon is replaced; in the third "foreign icon" does not match, so it
    // stays and the install fails. A legacy entry vouches for no icon that differs from the
    // current one.
    const Case cases[] = {
        {"absent entry, different icon", std::nullopt, "someone's icon",
         "preserving customized or externally managed icon", false},
        {"managed entry, icon it recorded", managed_old_icon, "old icon", "", true},
        {"managed entry, foreign icon", managed_old_icon, "foreign icon",
         "preserving customized or externally managed icon", false},
        {"legacy entry, no icon", branding::legacy_desktop_contents(exe), std::nullopt, "", true},
        {"legacy entry, different icon", branding::legacy_desktop_contents(exe), "foreign",
         "preserving customized or externally managed icon", false},
        {"edited entry", std::string("[Desktop Entry]\nName=Mine\n"), std::nullopt,
         "preserving customized or externally managed desktop entry", false},
        {"entry not UTF-8", std::string("[Desktop Entry]\n\xff\n"), std::nullopt, "unmanaged desktop entry",
         false},
    };
    for (const auto &c : cases) {
        // Both trees are cleared so that a row starts with only the files it names.
        std::filesystem::remove_all(home_.path() / "applications");
        std::filesystem::remove_all(home_.path() / "icons");
        if (c.entry) write_file(entry(), *c.entry);
        if (c.icon) write_file(icon(), *c.icon);
        auto result = install(exe);
        if (c.error.empty()) {
            EXPECT_TRUE(result.ok()) << c.name << ": " << result.error().message();
            // Every successful row ends with the same current entry, whether it began as a managed
            // or a legacy one.
            EXPECT_EQ(read_file(entry()), branding::desktop_contents(exe, branding::checksum(icon_bytes())))
                << c.name;
        } else {
            ASSERT_FALSE(result.ok()) << c.name;
            EXPECT_EQ(result.error().message(), c.error) << c.name;
            if (c.entry) {
                EXPECT_EQ(read_file(entry()), *c.entry) << c.name;
            }
        }
        // A missing icon reads as empty and so counts as not written.
        EXPECT_EQ(read_file(icon()) == icon_bytes(), c.icon_written) << c.name;
    }
}

TEST_F(DesktopFiles, SymlinkAndOversizedDestinationsAreRefused) {
    write_file(home_.path() / "target.desktop", "mine");
    std::filesystem::create_directories(entry().parent_path());
    std::filesystem::create_symlink(home_.path() / "target.desktop", entry());
    EXPECT_EQ(install().error().message(), "integration destination is not a regular file");
    // The link must not be followed: writing through it would overwrite a file elsewhere.
    EXPECT_EQ(read_file(home_.path() / "target.desktop"), "mine");

    // This removes the link and not its target, which leaves the icon as the only obstacle for the
    // second part.
    std::filesystem::remove(entry());
    write_file(icon(), std::string(2 * 1024 * 1024, 'i'));
    EXPECT_EQ(install().error().message(), "integration destination too large");
}

TEST_F(DesktopFiles, AtomicUpdateRefusesAChangedDestination) {
    const auto path = home_.path() / "dir/file";
    write_file(path, "now");
    // The second argument is the content the caller last saw. The file holds "now" and not
    // "before", so somebody else has written to it and it must survive.
    auto result = branding::atomic_update(path, std::string("before"), "new");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "integration destination changed during installation");
    EXPECT_EQ(read_file(path), "now");
    // Here nullopt says the caller saw no file, so one that exists now is also a change.
    auto appeared = branding::atomic_update(path, std::nullopt, "new");
    EXPECT_FALSE(appeared.ok());
    EXPECT_EQ(read_file(path), "now");
    for (auto &item : std::filesystem::directory_iterator(path.parent_path()))
        EXPECT_EQ(item.path().filename(), "file") << "temporary file left behind";
    // The call succeeds but yields false, because the file already holds the wanted bytes.
    EXPECT_FALSE(*branding::atomic_update(path, std::string("now"), "now"));
}
