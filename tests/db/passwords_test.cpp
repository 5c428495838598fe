#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "peers/log_capture.h"
#include "security/base64.h"
#include "security/local_cipher.h"
#include "security/local_key.h"
#include "store_fixture.h"

namespace {

class LocalPasswordTest : public StoreTest {
protected:
    std::filesystem::path key_file() const { return data_dir() / security::KEY_FILE_NAME; }
    std::string stored(int32_t id) {
        return store()
            .connection()
            .execAndGet("SELECT password FROM servers WHERE id = " + std::to_string(id))
            .getString();
    }
    void set_stored(int32_t id, const std::string &text) {
        SQLite::Statement update(store().connection(), "UPDATE servers SET password = ?1 WHERE id = ?2");
        update.bind(1, text);
        update.bind(2, id);
        update.exec();
    }
};

TEST_F(LocalPasswordTest, RoundTripWithFreshNonces) {
    int32_t id = must(store().add_server("rdp", -1));
    const std::string password = "Pässwörd ✓ 🦊 \"'; DROP TABLE servers; --";
    must(store().update_server_password(id, password));
    std::string first = stored(id);
    EXPECT_EQ(must(store().get_server_password(id)), password);
    must(store().update_server_password(id, password));
    EXPECT_NE(stored(id), first);
    EXPECT_EQ(must(store().get_server_password(id)), password);
    EXPECT_EQ(std::filesystem::status(key_file()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::file_size(key_file()), 32u);
}

TEST_F(LocalPasswordTest, EmptyPasswordStoresNothingAndCreatesNoKey) {
    int32_t id = must(store().add_server("rdp", -1));
    must(store().update_server_password(id, ""));
    EXPECT_EQ(stored(id), "");
    EXPECT_FALSE(std::filesystem::exists(key_file()));
    EXPECT_EQ(must(store().get_server_password(id)), "");
    EXPECT_EQ(must(store().get_server_password(id + 1)), "") << "a missing row reads as no password";
}

TEST_F(LocalPasswordTest, AlteredOrForeignTextReadsAsEmpty) {
    int32_t id = must(store().add_server("rdp", -1));
    must(store().update_server_password(id, "secret"));
    const std::string good = stored(id);
    ASSERT_TRUE(good.starts_with("v2:"));
    auto bytes = *security::base64::decode(good.substr(3));
    for (size_t offset : {size_t(0), size_t(11), size_t(12), bytes.size() - 1}) {
        auto altered = bytes;
        altered[offset] ^= 0x01;
        set_stored(id, "v2:" + security::base64::encode(altered));
        EXPECT_EQ(must(store().get_server_password(id)), "") << "byte " << offset;
    }
    std::string unpadded = good;
    while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
    for (const std::string &foreign : {std::string("not base64!"), std::string("AAAA"), good + "\n",
                                       " " + good, good + "====", unpadded == good ? good + "x" : unpadded}) {
        set_stored(id, foreign);
        EXPECT_EQ(must(store().get_server_password(id)), "") << '"' << foreign << '"';
    }
    set_stored(id, good);
    EXPECT_EQ(must(store().get_server_password(id)), "secret");

    // Moved to another entry, the copy is not that entry's password.
    int32_t other = must(store().add_server("other", -1));
    set_stored(other, good);
    EXPECT_EQ(must(store().get_server_password(other)), "");
}

TEST_F(LocalPasswordTest, KeyWithGroupOrOtherBitsIsRefused) {
    int32_t id = must(store().add_server("rdp", -1));
    must(store().update_server_password(id, "secret"));
    ::chmod(key_file().c_str(), 0640);
    std::vector<db::LocalKeyNotice> told;
    store().on_local_key_notice([&](const db::LocalKeyNotice &notice) { told.push_back(notice); });
    peers::LogCapture log;
    auto refused = store().update_server_password(id, "other");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, db::DbError::Kind::Encryption);
    EXPECT_EQ(refused.error().text(), "Local credential encryption failed (unable to load or create key)");
    EXPECT_EQ(must(store().get_server_password(id)), "");
    EXPECT_TRUE(log.contains("error credentials.key at " + key_file().string() +
                             " has insecure permissions (640, expected 600)"))
        << testing::PrintToString(log.lines());
    EXPECT_TRUE(told.empty()) << "a key refused for its bits is told by the log, which says what to do";

    ::chmod(key_file().c_str(), 0400);
    EXPECT_EQ(must(store().get_server_password(id)), "secret") << "owner bits are not examined";
}

TEST_F(LocalPasswordTest, KeyOfTheWrongLengthIsMovedAsideAndReplaced) {
    int32_t id = must(store().add_server("rdp", -1));
    for (size_t length : {31u, 33u, 0u}) {
        SCOPED_TRACE(length);
        std::filesystem::remove(key_file());
        const std::string old_key(length, 'k');
        { std::ofstream(key_file(), std::ios::binary) << old_key; }
        ::chmod(key_file().c_str(), 0600);
        must(store().update_server_password(id, "secret"));
        EXPECT_EQ(std::filesystem::file_size(key_file()), 32u);
        EXPECT_EQ(must(store().get_server_password(id)), "secret");

        bool kept = false;
        for (const auto &entry : std::filesystem::directory_iterator(data_dir())) {
            if (!entry.path().filename().string().starts_with("credentials.key.corrupt-")) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            if (std::string(std::istreambuf_iterator<char>(in), {}) == old_key) kept = true;
            std::filesystem::remove(entry.path());
        }
        EXPECT_TRUE(kept) << "the unusable key file is kept beside the new one";
    }
}

// A key file that is there but cannot be read (here a folder in its place) is told with the
// system's reason and every copy it keeps from being read, the one being saved included, once while
// the reason lasts; nothing is written over it, a save of a copy fails, and once it is the key again
// the copies read as before, with nothing more to tell. The log says it even of a store without
// copies.
TEST_F(LocalPasswordTest, AKeyFileThatCannotBeReadIsToldOnceWithItsReason) {
    const int32_t first = must(store().add_server("first", -1));
    const int32_t second = must(store().add_server("second", -1));
    must(store().add_server("none", -1));
    must(store().update_server_password(first, "a"));
    must(store().update_server_password(second, "b"));
    std::string key;
    {
        std::ifstream in(key_file(), std::ios::binary);
        key.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<db::LocalKeyNotice> told;
    store().on_local_key_notice([&](const db::LocalKeyNotice &notice) { told.push_back(notice); });
    std::filesystem::remove(key_file());
    std::filesystem::create_directory(key_file());
    const std::string logged =
        "error credentials.key at " + key_file().string() + " cannot be read (" + std::strerror(EISDIR) + ")";
    const auto times_logged = [&](const peers::LogCapture &log) {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string &line) { return line.find(logged) != std::string::npos; });
    };
    peers::LogCapture log;

    store().check_local_key();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].cause, db::LocalKeyNotice::Cause::Unreadable);
    EXPECT_EQ(told[0].reason, std::strerror(EISDIR));
    EXPECT_EQ(told[0].unreadable, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(told[0].key_file, key_file());
    EXPECT_EQ(must(store().get_server_password(first)), "");
    auto refused = store().update_server_password(second, "b again");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), "Local credential encryption failed (unable to load or create key)");
    EXPECT_EQ(told.size(), 1u) << "told once";
    EXPECT_EQ(times_logged(log), 1) << testing::PrintToString(log.lines());
    EXPECT_TRUE(std::filesystem::is_directory(key_file()));
    EXPECT_TRUE(std::filesystem::is_empty(key_file()));

    std::filesystem::remove(key_file());
    { std::ofstream(key_file(), std::ios::binary) << key; }
    std::filesystem::permissions(key_file(), std::filesystem::perms(0600));
    EXPECT_EQ(must(store().get_server_password(first)), "a");
    EXPECT_EQ(must(store().get_server_password(second)), "b");
    EXPECT_EQ(told.size(), 1u) << "the key of the copies came back";

    must(store().update_server_password(first, ""));
    must(store().update_server_password(second, ""));
    std::filesystem::remove(key_file());
    std::filesystem::create_directory(key_file());
    EXPECT_FALSE(store().update_server_password(first, "c").ok());
    EXPECT_EQ(told.size(), 1u) << "no copy is lost";
    EXPECT_EQ(times_logged(log), 2) << testing::PrintToString(log.lines());
}

// A key made anew is told with the entries whose copies it cannot read: neither those without a
// copy, nor one whose password went to the secret service alone, nor the entry whose copy is being
// made with it; a key that was there is told nothing.
TEST_F(LocalPasswordTest, ANewKeyIsToldWithTheCopiesItCannotRead) {
    const int32_t copied = must(store().add_server("copied", -1));
    const int32_t saving = must(store().add_server("saving", -1));
    const int32_t keyring_only = must(store().add_server("keyring only", -1));
    must(store().add_server("none", -1));
    must(store().update_server_password(copied, "a"));
    must(store().update_server_password(saving, "b"));
    set_stored(keyring_only, security::keyring_only_marker());
    std::vector<db::LocalKeyNotice> told;
    store().on_local_key_notice([&](const db::LocalKeyNotice &replaced) { told.push_back(replaced); });

    store().check_local_key();
    must(store().update_server_password(copied, "a"));
    EXPECT_TRUE(told.empty()) << "the key was there";

    std::filesystem::remove(key_file());
    must(store().update_server_password(saving, "b again"));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].unreadable, std::vector<std::string>{"copied"});
    EXPECT_EQ(told[0].key_file, key_file());
    EXPECT_TRUE(told[0].moved_aside_to.empty());
    store().check_local_key();
    EXPECT_EQ(must(store().get_server_password(copied)), "");
    EXPECT_EQ(told.size(), 1u) << "told once";

    std::filesystem::resize_file(key_file(), 3);
    store().check_local_key();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].unreadable, (std::vector<std::string>{"copied", "saving"}));
    EXPECT_TRUE(told[1].moved_aside_to.filename().string().starts_with("credentials.key.corrupt-"));

    // A store without copies needs no key: none is made, nothing is told.
    must(store().update_server_password(copied, ""));
    must(store().update_server_password(saving, ""));
    std::filesystem::remove(key_file());
    store().check_local_key();
    EXPECT_FALSE(std::filesystem::exists(key_file()));
    EXPECT_EQ(told.size(), 2u);
}

// Another valid key in the key file's place (a home folder restored from elsewhere, a key copied
// from another computer) is told as a new key is, naming the copies it cannot read, once: also at
// the next start. A copy saved with it meanwhile is not named, and when the first key comes back,
// the copy made with the other one is. A store of an earlier version, which never noted its key,
// takes a key that reads any of its copies for its own: a damaged copy is not a replaced key.
TEST_F(LocalPasswordTest, AnotherValidKeyIsToldOnceWithTheCopiesItCannotRead) {
    const int32_t first = must(store().add_server("first", -1));
    const int32_t second = must(store().add_server("second", -1));
    must(store().update_server_password(first, "a"));
    must(store().update_server_password(second, "b"));
    const auto read_key = [&] {
        std::ifstream in(key_file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto put_key = [&](const std::string &key) {
        std::filesystem::remove(key_file());
        { std::ofstream(key_file(), std::ios::binary) << key; }
        std::filesystem::permissions(key_file(), std::filesystem::perms(0600));
    };
    const std::string own_key = read_key();
    std::string other_key(security::LOCAL_KEY_SIZE, '\0');
    for (size_t i = 0; i < other_key.size(); ++i) other_key[i] = char(own_key[i] ^ (0x5a + i));
    std::vector<db::LocalKeyNotice> told;
    // The store as the next start opens it, told what it finds.
    const auto next_start = [&] {
        store_.reset();
        store().on_local_key_notice([&](const db::LocalKeyNotice &replaced) { told.push_back(replaced); });
        store().check_local_key();
    };

    put_key(other_key);
    next_start();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].cause, db::LocalKeyNotice::Cause::Another);
    EXPECT_EQ(told[0].unreadable, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(told[0].key_file, key_file());
    EXPECT_EQ(read_key(), other_key) << "a valid key is never replaced";
    EXPECT_EQ(must(store().get_server_password(first)), "");
    next_start();
    EXPECT_EQ(told.size(), 1u) << "told again at the next start";

    must(store().update_server_password(second, "b with the other key"));
    put_key(own_key);
    next_start();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].unreadable, std::vector<std::string>{"second"});
    EXPECT_EQ(must(store().get_server_password(first)), "a");

    // As an earlier version left it: no key noted, and one copy damaged.
    must(store().update_server_password(second, "b"));
    store_.reset();
    raw().exec("DELETE FROM settings WHERE key = 'local_key_id'");
    set_stored(first, "v2:" + security::base64::encode(std::vector<unsigned char>(40, 7)));
    next_start();
    EXPECT_EQ(told.size(), 2u) << "a damaged copy was told as a replaced key";
    raw().exec("DELETE FROM settings WHERE key = 'local_key_id'");
    put_key(other_key);
    next_start();
    ASSERT_EQ(told.size(), 3u) << "a key that reads none of the copies";
    EXPECT_EQ(told[2].unreadable, (std::vector<std::string>{"first", "second"}));
}

}  // namespace
