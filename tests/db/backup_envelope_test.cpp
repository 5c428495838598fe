/*
 * Exercises the passphrase envelope around a backup: key derivation, sealing and opening, the size
 * forecast, and telling sealed files from plain ones. Most tests seal sample() with
 * encrypt_backup, alter the resulting JSON through with_member, and check which error
 * decrypt_backup reports. seal_text takes the other route and wraps arbitrary plaintext with the
 * crypto primitives, so that checks on the inner document can be reached. The last test trades
 * files with a Python script in both directions, through a temporary directory.
 */
#include "backup_test_support.h"
#include "db/transfer/envelope.h"
#include "peers/process.h"
#include "security/base64.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace db::transfer;
using namespace backup_test;

namespace {

// Writes the high half of each byte first, so 0xed becomes "ed" and a key can be compared with a
// literal string.
std::string hex(const crypto::AesKey &key) {
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : key) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A folder with an SSH connection inside it. The accented letter takes two bytes in UTF-8, so size
// checks built on this document count bytes, not characters.
Backup sample() {
    BackupItem lab = folder(1);
    lab.name = "Lab \u00e9";
    BackupItem box = connection(2, 1, "SSH");
    box.ssh = BackupSsh{"/k", "bastion", 30, false};
    return document({lab, box});
}

// An envelope's JSON with one member replaced.
std::string with_member(const std::string &envelope, const std::string &key, const nlohmann::json &value) {
    // The ordered variant keeps members in file order; plain nlohmann::json would sort them by
    // key.
    auto j = nlohmann::ordered_json::parse(envelope);
    // A discarded value cannot be a real JSON member, which leaves it free to mean "remove this
    // key".
    if (value.is_discarded())
        j.erase(key);
    else
        j[key] = value;
    return j.dump(2);
}

// An envelope around any plaintext, sealed with the primitives themselves.
std::string seal_text(const std::string &plaintext, const std::string &passphrase) {
    // Fixed salt and nonce will do, because only the text inside matters to the callers. Their
    // lengths come from the shared constants, so the envelope passes its size checks and
    // decryption gets as far as the document.
    const crypto::Bytes salt(ENVELOPE_SALT_BYTES, 7);
    const crypto::Bytes nonce(crypto::GCM_NONCE_BYTES, 9);
    std::string error;
    auto sealed = crypto::aes_gcm_encrypt(derive_aes_key(passphrase, salt), nonce, plaintext, &error);
    EncryptedBackupPayload payload{std::string(ENVELOPE_FORMAT), 1, security::base64::encode(salt),
                                   security::base64::encode(nonce), security::base64::encode(*sealed)};
    return payload.to_json_pretty();
}

void write_file(const std::filesystem::path &path, const std::string &bytes) {
    // Binary mode keeps the bytes unchanged. The temporary stream closes at the end of the
    // statement, so the file is complete before another process reads it.
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST(BackupEnvelope, KeyDerivationKnownAnswers) {
    // Pinned results are needed because a round trip cannot notice a changed derivation: both
    // sides would change together, while files sealed earlier would stop opening.
    std::vector<uint8_t> counting(16), high(16, 0xFF), later(16);
    // The salts are the bytes 0 to 15, sixteen times 0xFF, and the bytes 16 to 31.
    for (int i = 0; i < 16; ++i) counting[i] = uint8_t(i), later[i] = uint8_t(16 + i);
    EXPECT_EQ(hex(derive_aes_key("correct horse", counting)),
              "ede72f556f35b5c024ec36cd53c271ae0ecc9a869f4cffce016da2bb7adaadf3");
    // The derivation itself takes an empty passphrase; the refusal belongs to encrypt_backup.
    EXPECT_EQ(hex(derive_aes_key("", high)),
              "3d8fa908ea4ef61880ea5bf7c7ff53472aeb80a18064341f944a96fc5e96c55e");
    EXPECT_EQ(hex(derive_aes_key("p\u00e4ssw\u00f6rd ", later)),
              "8b6074b6f793f35935f9e0b4fba22beee40eb35158a081ab47f0ce7cbf08e86b");
}

TEST(BackupEnvelope, RoundTripWithFreshSaltAndNonce) {
    auto first = encrypt_backup(sample(), "pass phrase");
    auto second = encrypt_backup(sample(), "pass phrase");
    ASSERT_TRUE(first.ok() && second.ok());

    // Seven lines in the pretty form, nothing after the brace.
    EXPECT_EQ(std::count(first->begin(), first->end(), '\n'), 6);
    EXPECT_EQ(first->back(), '}');
    // rfind with position 0 can match only at the start, which makes this a prefix check on member
    // order and indentation.
    EXPECT_EQ(
        first->rfind(
            "{\n  \"format\": \"quintaris-encrypted-backup\",\n  \"format_version\": 1,\n  \"salt\": \"", 0),
        0u);

    auto a = EncryptedBackupPayload::from_json(*first);
    auto b = EncryptedBackupPayload::from_json(*second);
    ASSERT_TRUE(a && b);
    // Base64 writes 4 characters per started group of 3 bytes: a 16-byte salt gives 6 groups or 24
    // characters, a 12-byte nonce 4 groups or 16.
    EXPECT_EQ(a->salt.size(), 24u);
    EXPECT_EQ(a->nonce.size(), 16u);
    // The same document and passphrase went in twice, so these differences can come only from a
    // new salt and nonce per call.
    EXPECT_NE(a->salt, b->salt);
    EXPECT_NE(a->nonce, b->nonce);
    EXPECT_NE(a->ciphertext, b->ciphertext);
    // The ciphertext is the compact text plus a 16-byte tag.
    EXPECT_EQ(security::base64::decode(a->ciphertext)->size(), sample().to_json().size() + 16);

    auto opened = decrypt_backup(*first, "pass phrase");
    ASSERT_TRUE(opened.ok()) << opened.error().display_text();
    EXPECT_EQ(*opened, sample());
}

TEST(BackupEnvelope, PassphraseIsUsedExactlyAsTyped) {
    // U+3000 is the ideographic space: the blank check also covers white space outside ASCII.
    EXPECT_EQ(encrypt_backup(sample(), " \t\u3000").error(),
              TransferError::encryption("Passphrase cannot be empty"));
    EXPECT_EQ(encrypt_backup(sample(), "").error(), TransferError::encryption("Passphrase cannot be empty"));
    // The trailing space belongs to the secret. Trimming on either side would make the next check
    // open the file.
    auto sealed = encrypt_backup(sample(), "secret ");
    ASSERT_TRUE(sealed.ok());
    EXPECT_EQ(decrypt_backup(*sealed, "secret").error(),
              TransferError::encryption("Incorrect passphrase or corrupted data"));
    // Opening has no message of its own for an empty passphrase; it fails like a wrong one.
    EXPECT_EQ(decrypt_backup(*sealed, "").error(),
              TransferError::encryption("Incorrect passphrase or corrupted data"));
    EXPECT_TRUE(decrypt_backup(*sealed, "secret ").ok());
}

TEST(BackupEnvelope, DamagedEnvelopes) {
    const std::string good = encrypt_backup(sample(), "pw").value();
    const auto payload = *EncryptedBackupPayload::from_json(good);
    // Swaps in another letter of the base64 alphabet, so the text still decodes and the damage
    // shows up only in decryption.
    auto flip_char = [](std::string text, size_t at) {
        text[at] = text[at] == 'A' ? 'B' : 'A';
        return text;
    };
    // Changes one bit in the decoded bytes and encodes them again: the salt stays well formed and
    // 16 bytes long, but another key is derived from it.
    auto flipped_salt = *security::base64::decode(payload.salt);
    flipped_salt[3] ^= 1;
    const nlohmann::json discard = nlohmann::json::value_t::discarded;
    const std::string bad = "Incorrect passphrase or corrupted data";

    // The passphrase comes last with a default, so only the row that tests a wrong one has to name
    // it.
    struct Case {
        const char *what;
        std::string text;
        TransferError error;
        std::string passphrase = "pw";
    };
    // The expected errors follow how far a file gets. A wrong shape or format is not a backup,
    // undecodable base64 is "corrupt", a wrong decoded length is "invalid", and whatever fails in
    // decryption shares one message. "AAAA" decodes to 3 bytes, fewer than the 16-byte tag, and
    // lands in that last group. Cutting the salt to 22 characters removes just its two padding
    // signs.
    const Case cases[] = {
        {"wrong passphrase", good, TransferError::encryption(bad), "PW"},
        {"flipped ciphertext character", with_member(good, "ciphertext", flip_char(payload.ciphertext, 5)),
         TransferError::encryption(bad)},
        {"flipped salt byte", with_member(good, "salt", security::base64::encode(flipped_salt)),
         TransferError::encryption(bad)},
        {"ciphertext shorter than a tag", with_member(good, "ciphertext", "AAAA"),
         TransferError::encryption(bad)},
        {"salt of 15 bytes", with_member(good, "salt", security::base64::encode(std::vector<uint8_t>(15))),
         TransferError::encryption("invalid salt size")},
        {"salt without padding", with_member(good, "salt", payload.salt.substr(0, 22)),
         TransferError::encryption("corrupt salt")},
        {"nonce of 16 bytes", with_member(good, "nonce", security::base64::encode(std::vector<uint8_t>(16))),
         TransferError::encryption("invalid nonce size")},
        {"nonce with a line break",
         with_member(good, "nonce", payload.nonce.substr(0, 8) + "\n" + payload.nonce.substr(8)),
         TransferError::encryption("corrupt nonce")},
        {"ciphertext outside the alphabet",
         with_member(good, "ciphertext", "*" + payload.ciphertext.substr(1)),
         TransferError::encryption("corrupt ciphertext")},
        {"truncated file", good.substr(0, good.size() / 2), TransferError::not_a_backup()},
        {"no nonce", with_member(good, "nonce", discard), TransferError::not_a_backup()},
        {"format in other case", with_member(good, "format", "Quintaris-Encrypted-Backup"),
         TransferError::not_a_backup()},
        {"version as text", with_member(good, "format_version", "1"), TransferError::not_a_backup()},
        {"version 2", with_member(good, "format_version", 2), TransferError::newer_version(2)},
        {"plain backup", sample().to_json_pretty(), TransferError::not_a_backup()},
    };
    for (const Case &c : cases) {
        auto opened = decrypt_backup(c.text, c.passphrase);
        ASSERT_FALSE(opened.ok()) << c.what;
        EXPECT_EQ(opened.error(), c.error) << c.what << ": " << opened.error().display_text();
    }
    // Envelope version 0 still opens, unlike version 0 of the document inside, and an unknown
    // member is ignored.
    EXPECT_TRUE(decrypt_backup(with_member(good, "format_version", 0), "pw").ok());
    EXPECT_TRUE(decrypt_backup(with_member(good, "comment", {{"any", 1}}), "pw").ok());
    EXPECT_EQ(Backup::parse(good).error(), TransferError::not_a_backup());
}

TEST(BackupEnvelope, TheDocumentInsideIsCheckedLikeAPlainFile) {
    // The version is spliced in without quotes, so it reaches the parser as a number.
    auto with_header = [](const std::string &format, const std::string &version) {
        return R"({"format":")" + format + R"(","format_version":)" + version + R"(,"items":[]})";
    };
    const std::string valid = with_header("quintaris-backup", "1");
    struct Case {
        const char *what;
        std::string plaintext;
        TransferError error;
    };
    // The oversized row pads a valid document with trailing spaces, which JSON permits, so its
    // length is the only thing wrong with it.
    const Case cases[] = {
        {"another program's document", with_header("other-tool", "1"), TransferError::not_a_backup()},
        {"newer document", with_header("quintaris-backup", "2"), TransferError::newer_version(2)},
        {"version 0", with_header("quintaris-backup", "0"),
         TransferError::invalid_backup("unsupported format version")},
        {"over 5 MiB", valid + std::string(MAX_BACKUP_BYTES, ' '),
         TransferError::invalid_backup("file too large")},
        {"duplicate refs", document({folder(1), folder(1)}).to_json(),
         TransferError::invalid_backup("duplicate ref")},
    };
    for (const Case &c : cases) {
        auto opened = decrypt_backup(seal_text(c.plaintext, "pw"), "pw");
        ASSERT_FALSE(opened.ok()) << c.what;
        EXPECT_EQ(opened.error(), c.error) << c.what << ": " << opened.error().display_text();
    }
    // The control case: the unaltered header opens, so the rows above fail for their own change
    // and not for the way seal_text wraps them.
    EXPECT_TRUE(decrypt_backup(seal_text(valid, "pw"), "pw").ok());
}

TEST(BackupEnvelope, TheEnvelopeSizeIsKnownBeforeEncryptingAndKeptWithinTheReadCap) {
    // Every remainder of the base64 groups.
    for (size_t length : {0, 1, 2, 1000}) {
        Backup backup = sample();
        // Names of 0, 1 and 2 letters give three consecutive text lengths, which cover the
        // remainders 0, 1 and 2 modulo 3.
        backup.items[0].name = std::string(length, 'n');
        EXPECT_EQ(envelope_file_size(backup.to_json().size()), encrypt_backup(backup, "pw").value().size())
            << length;
    }
    Backup big = sample();
    // Base64 turns 3 bytes into 4 characters, so this name alone fills the cap once encoded. The
    // rest of the document, the tag and the JSON around it push the file over, although the
    // plaintext is still below the cap.
    big.items[0].name = std::string(MAX_BACKUP_BYTES * 3 / 4, 'n');
    EXPECT_EQ(encrypt_backup(big, "pw").error(),
              TransferError::beyond_bounds(BackupBound::EncryptedBytes, envelope_file_size(big.to_json().size())));
}

TEST(BackupEnvelope, FileKindReadsTheTopLevelFormat) {
    Backup tricky = sample();
    // Searching the text for the format string would take this plain file for an encrypted one.
    tricky.items[0].name = "quintaris-encrypted-backup";
    EXPECT_EQ(backup_file_kind(tricky.to_json_pretty()), BackupFileKind::Plain);
    EXPECT_EQ(backup_file_kind(encrypt_backup(sample(), "pw").value()), BackupFileKind::Encrypted);
    // Plain is also the answer for text that does not parse.
    EXPECT_EQ(backup_file_kind("not json"), BackupFileKind::Plain);
}

TEST(BackupEnvelope, InteroperatesWithAnIndependentImplementation) {
    const std::string python = peers::find_program("python3");
    // A missing interpreter fails the test instead of skipping it.
    ASSERT_FALSE(python.empty()) << "python3 is needed for the interoperability test";
    const std::string script = data_path("envelope_interop.py").string();
    peers::TempDir dir;
    // The umlaut and the spaces check that both programs derive the key from the same passphrase
    // bytes.
    const std::string passphrase = "gr\u00fcn und blau";

    // Sealed by the script, opened here.
    write_file(dir.path() / "plain.json", sample().to_json());
    std::string output;
    ASSERT_EQ(peers::run({python, script, "seal", passphrase, (dir.path() / "plain.json").string(),
                          (dir.path() / "sealed.json").string()},
                         &output),
              0)
        << output;
    auto opened = decrypt_backup(read_file(dir.path() / "sealed.json"), passphrase);
    ASSERT_TRUE(opened.ok()) << opened.error().display_text();
    EXPECT_EQ(*opened, sample());

    // Sealed here, opened by the script: the plaintext is the compact document.
    write_file(dir.path() / "ours.json", encrypt_backup(sample(), passphrase).value());
    ASSERT_EQ(peers::run({python, script, "open", passphrase, (dir.path() / "ours.json").string(),
                          (dir.path() / "opened.json").string()},
                         &output),
              0)
        << output;
    // Compares text, not parsed documents, so a change in spacing or member order would show.
    EXPECT_EQ(read_file(dir.path() / "opened.json"), sample().to_json());
}
