/*
 * Checks how the key file is created, read, replaced or refused, how copies are sealed and opened
 * under that key, and which base64 text is accepted. The key tests work in temporary directories,
 * and load_or_create_key_in either reports an origin (Created, Read or Replaced) or fails with the
 * file and a reason. The cipher tests take their keys from the same loader, then pass text through
 * encryption and decryption with a place string that has to match on both sides. The revision and
 * base64 tests need no files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>

#include "peers/process.h"
#include "peers/rerun.h"
#include "security/base64.h"
#include "security/local_cipher.h"
#include "security/local_key.h"

namespace {

namespace fs = std::filesystem;

TEST(LocalKey, CreatedOnceWithOwnerOnlyBits) {
    peers::TempDir dir;
    // Neither "a" nor "b" exists yet, so the loader has to make the whole path before it can write
    // the key.
    const fs::path nested = dir.path() / "a" / "b";
    auto first = security::load_or_create_key_in(nested);
    ASSERT_TRUE(first);
    struct stat info {};
    ASSERT_EQ(::stat((nested / security::KEY_FILE_NAME).c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds, leaving just the permissions to
    // compare with 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto second = security::load_or_create_key_in(nested);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->origin, security::LoadedKey::Origin::Created);
    EXPECT_EQ(second->origin, security::LoadedKey::Origin::Read);
    EXPECT_EQ(second->file, nested / security::KEY_FILE_NAME);
    // Equal bytes show that the second call returned the stored key; a fresh one would make every
    // earlier copy unreadable.
    EXPECT_EQ(std::memcmp(first->key.data(), second->key.data(), security::LOCAL_KEY_SIZE), 0);
    size_t files = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(nested)) ++files;
    EXPECT_EQ(files, 1u) << "no temporary file is left behind";
}

// A key file cut short is kept aside, as it was, and a new key takes its place.
TEST(LocalKey, ACutKeyFileIsMovedAsideAndReplaced) {
    peers::TempDir dir;
    const fs::path file = dir.path() / security::KEY_FILE_NAME;
    {
        // The inner scope closes the stream, so all nine bytes are on disk before the loader looks
        // at the file.
        std::ofstream out(file, std::ios::binary);
        out << "cut short";
    }
    ::chmod(file.c_str(), 0600);
    auto replaced = security::load_or_create_key_in(dir.path());
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->origin, security::LoadedKey::Origin::Replaced);
    EXPECT_TRUE(replaced->moved_aside_to.filename().string().starts_with("credentials.key.corrupt-"))
        << replaced->moved_aside_to;
    std::ifstream aside(replaced->moved_aside_to, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), "cut short");
    EXPECT_EQ(fs::file_size(file), security::LOCAL_KEY_SIZE);
    // Loading once more shows that the replacement is itself a whole key file, not one to be moved
    // aside again.
    EXPECT_EQ(security::load_or_create_key_in(dir.path())->origin, security::LoadedKey::Origin::Read);
}

// A key file that is there but cannot be read is never written over, and the refusal says why in
// the system's words: a folder in its place (whatever its permission bits say), and a file of mode
// 000, which root's file-access override would read: as root the test runs again without it.
TEST(LocalKey, AKeyFileThatCannotBeReadIsLeftAloneAndSaysWhy) {
    // With the override in force the mode 000 case could not fail, so the rerun's exit status
    // stands for the whole test and its log is printed if that is not 0.
    if (peers::overrides_file_access()) {
        peers::TempDir logs;
        const fs::path log = logs.path() / "without-override.log";
        ASSERT_EQ(peers::rerun_without_file_access_override(log, std::chrono::seconds(60)), 0)
            << std::ifstream(log).rdbuf();
        return;
    }
    struct Case {
        const char *what;
        std::function<void(const fs::path &)> make;
        // Held as a string because strerror may reuse its buffer on the next call, and the table
        // needs two different texts at once.
        std::string reason;
    };
    const auto folder = [](mode_t mode) {
        return [mode](const fs::path &key) {
            fs::create_directory(key);
            ::chmod(key.c_str(), mode);
        };
    };
    const Case cases[] = {
        {"a folder of mode 700", folder(0700), std::strerror(EISDIR)},
        {"a folder of mode 755", folder(0755), std::strerror(EISDIR)},
        {"a file of mode 000",
         [](const fs::path &key) {
             // The content has the full key length, so the permission bits alone can cause the
             // refusal. The temporary stream is closed at the end of this statement, before the
             // mode is taken away.
             std::ofstream(key, std::ios::binary) << std::string(security::LOCAL_KEY_SIZE, 'k');
             ::chmod(key.c_str(), 0);
         },
         std::strerror(EACCES)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        peers::TempDir dir;
        const fs::path key = dir.path() / security::KEY_FILE_NAME;
        c.make(key);
        // Type, permissions and write time are taken before the call, so that any rewrite, chmod
        // or replacement by the loader shows up afterwards.
        const auto before = fs::status(key);
        const auto written = fs::last_write_time(key);
        auto refused = security::load_or_create_key_in(dir.path());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().file, key);
        EXPECT_EQ(refused.error().unreadable, c.reason);
        EXPECT_EQ(fs::status(key).type(), before.type());
        EXPECT_EQ(fs::status(key).permissions(), before.permissions());
        EXPECT_EQ(fs::last_write_time(key), written);
        size_t files = 0;
        for ([[maybe_unused]] const auto &entry : fs::directory_iterator(dir.path())) ++files;
        EXPECT_EQ(files, 1u) << "nothing was made beside it";
    }
}

// A copy decrypts only under its key and in its place: moved to another entry or another store
// it reads as nothing.
TEST(LocalCipher, ACopyDecryptsOnlyWithItsKeyAndWhereItBelongs) {
    peers::TempDir one, two;
    const auto key = security::load_or_create_key_in(one.path())->key;
    // A separate directory gives a separately created key, needed for the wrong-key check below.
    const auto other = security::load_or_create_key_in(two.path())->key;
    auto sealed = security::encrypt_local_copy(key, "hunter2", "store-a/1");
    ASSERT_TRUE(sealed);
    ASSERT_TRUE(sealed->starts_with("v2:"));
    // Past the three-character prefix come a 12-byte nonce, the 7 bytes of "hunter2" and a 16-byte
    // authentication tag, 35 in all.
    EXPECT_EQ(security::base64::decode(sealed->substr(3))->size(), 12u + 7u + 16u);
    EXPECT_EQ(security::decrypt_local_copy(key, *sealed, "store-a/1"), std::optional<std::string>("hunter2"));
    for (const char *elsewhere : {"store-a/2", "store-b/1", ""})
        EXPECT_FALSE(security::decrypt_local_copy(key, *sealed, elsewhere)) << elsewhere;
    EXPECT_FALSE(security::decrypt_local_copy(other, *sealed, "store-a/1"));

    // Key and place both match here, yet nothing comes back: the bytes ff fe can't occur in UTF-8,
    // and decryption gives out only valid UTF-8 text.
    auto invalid_utf8 = security::encrypt_local_copy(key, "\xff\xfe", "store-a/1");
    EXPECT_FALSE(security::decrypt_local_copy(key, *invalid_utf8, "store-a/1"));
}

// A copy written before copies were bound: key 00 01 .. 1f, nonce 64 65 .. 6f, no associated data.
TEST(LocalCipher, ACopyFromBeforeBindingsStillReads) {
    peers::TempDir dir;
    std::string key_bytes;
    // The key has to be these exact bytes, since the stored copy below was sealed with them; a
    // created key would be different on each run.
    for (int i = 0; i < 32; ++i) key_bytes += char(i);
    {
        std::ofstream out(dir.path() / security::KEY_FILE_NAME, std::ios::binary);
        out << key_bytes;
    }
    ::chmod((dir.path() / security::KEY_FILE_NAME).c_str(), 0600);
    const auto key = security::load_or_create_key_in(dir.path())->key;
    const std::string legacy = "ZGVmZ2hpamtsbW5vIG6wEhybZGe29yG/LLsj1cSGyt6Ssm4=";
    EXPECT_EQ(security::decrypt_local_copy(key, legacy, "store-a/1"), std::optional<std::string>("hunter2"));
    // The prefix selects the bound form, where the place is part of what is authenticated, so an
    // old copy can't be passed off as a bound one.
    EXPECT_FALSE(security::decrypt_local_copy(key, "v2:" + legacy, "store-a/1"))
        << "no binding was sealed with it";
}

// The revision depends on the stored text alone: the same text gives the same 16 characters, and
// changing just the last letter gives others.
TEST(LocalCipher, ARevisionNamesOneStoredText) {
    EXPECT_EQ(security::local_copy_revision(""), "none");
    const std::string revision = security::local_copy_revision("v2:AAAA");
    EXPECT_EQ(revision.size(), 16u);
    EXPECT_EQ(security::local_copy_revision("v2:AAAA"), revision);
    EXPECT_NE(security::local_copy_revision("v2:AAAB"), revision);
}

// Each byte string has exactly one accepted spelling. "QQ==" and "QR==" both carry the byte 0x41
// in their first eight bits, but R leaves 0001 in the four spare bits, so only "QQ==" decodes.
TEST(Base64, OnlyTheCanonicalFormDecodes) {
    struct Case {
        const char *text;
        // nullopt means the text is refused, which differs from an empty string, the valid result
        // of decoding empty text.
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"", std::string()},         {"QQ==", std::string("A")},
        {"QUI=", std::string("AB")}, {"QUJD", std::string("ABC")},
        {"QR==", std::nullopt},  // non-zero trailing bits
        {"QQ", std::nullopt},    // missing padding
        {"QQ=", std::nullopt},       {"QQ===", std::nullopt},
        {" QUJD", std::nullopt},     {"QUJD\n", std::nullopt},
        {"QU JD", std::nullopt},     {"QUJ-", std::nullopt},  // URL-safe alphabet
        {"Q===", std::nullopt},      {"=QQQ", std::nullopt},
    };
    for (const Case &c : cases) {
        auto decoded = security::base64::decode(c.text);
        // Stays nullopt when decoding fails, so one comparison covers both refusal and content.
        std::optional<std::string> text;
        if (decoded) text = std::string(decoded->begin(), decoded->end());
        EXPECT_EQ(text, c.bytes) << '"' << c.text << '"';
    }
}

}  // namespace
