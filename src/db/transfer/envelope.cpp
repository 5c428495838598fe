/*
 * Seals a backup's compact JSON under a passphrase and opens it again. Encrypting draws a salt and
 * a nonce, derives a key from passphrase and salt, seals the document and writes the three binary
 * values as base64 into a JSON envelope. Decrypting goes the other way, checks format and version
 * before decoding anything, and gives the result to the plain backup parser. The derived key and
 * the document's text sit in holders whose destructors wipe them, on early returns too.
 */
#include "db/transfer/envelope.h"

#include "common/unicode.h"
#include "common/utf8.h"
#include "db/transfer/record_fields.h"
#include "db/transfer/strict_json.h"
#include "security/base64.h"

#include <openssl/evp.h>

#include <memory>

#include <nlohmann/json.hpp>

namespace db::transfer {
namespace {

const JsonShape ENVELOPE_SHAPE = JsonShape::of({"format", "format_version", "salt", "nonce", "ciphertext"});
const JsonShape FORMAT_ONLY_SHAPE = JsonShape::of({"format"});

// A buffer that forgets its content when it goes away.
struct WipedText {
    std::string text;
    ~WipedText() { crypto::wipe(text.data(), text.size()); }
};

struct WipedKey {
    crypto::AesKey key;
    ~WipedKey() { crypto::wipe(key.data(), key.size()); }
};

}  // namespace

std::string EncryptedBackupPayload::to_json_pretty() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["format"] = format;
    j["format_version"] = format_version;
    j["salt"] = salt;
    j["nonce"] = nonce;
    j["ciphertext"] = ciphertext;
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw.
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<EncryptedBackupPayload> EncryptedBackupPayload::from_json(std::string_view bytes) {
    auto tree = read_strict_json(bytes, ENVELOPE_SHAPE);
    if (!tree) return std::nullopt;
    RecordFields f(*tree, ENVELOPE_SHAPE.keys);
    EncryptedBackupPayload payload;
    f.text("format", payload.format, Need::Required);
    f.u32("format_version", payload.format_version, Need::Required);
    f.text("salt", payload.salt, Need::Required);
    f.text("nonce", payload.nonce, Need::Required);
    f.text("ciphertext", payload.ciphertext, Need::Required);
    // One check is enough, since RecordFields remembers a failure from any read above.
    if (!f.ok()) return std::nullopt;
    return payload;
}

crypto::AesKey derive_aes_key(std::string_view passphrase, std::span<const uint8_t> salt) {
    crypto::AesKey digest{};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const EVP_MD *sha256 = EVP_sha256();
    for (size_t round = 0; round < KEY_DERIVATION_ROUNDS; ++round) {
        EVP_DigestInit_ex(ctx.get(), sha256, nullptr);
        // Round 0 hashes passphrase and salt; each later round puts the previous digest in front.
        // Changing this order or the round count gives other keys, and existing envelopes would no
        // longer open.
        if (round > 0) EVP_DigestUpdate(ctx.get(), digest.data(), digest.size());
        EVP_DigestUpdate(ctx.get(), passphrase.data(), passphrase.size());
        EVP_DigestUpdate(ctx.get(), salt.data(), salt.size());
        EVP_DigestFinal_ex(ctx.get(), digest.data(), nullptr);
    }
    return digest;
}

TransferResult<void> check_passphrase(std::string_view passphrase) {
    // Only this test uses the trimmed copy. The key comes from the bytes as given, so "a" and "a "
    // derive different keys.
    if (common::unicode::trim(common::utf8::lossy(passphrase)).empty())
        return TransferError::encryption("Passphrase cannot be empty");
    return {};
}

TransferResult<std::string> encrypt_backup(const Backup &backup, std::string_view passphrase) {
    if (auto usable = check_passphrase(passphrase); !usable) return std::move(usable).error();
    WipedText plaintext{backup.to_json()};
    // A fresh salt gives each export its own key, and GCM requires that a nonce is not repeated
    // under the same key.
    auto salt = crypto::random_bytes(ENVELOPE_SALT_BYTES);
    auto nonce = crypto::random_bytes(crypto::GCM_NONCE_BYTES);
    if (!salt || !nonce)
        return TransferError::encryption("Encryption error: no secure random bytes available");
    WipedKey key{derive_aes_key(passphrase, *salt)};
    std::string cipher_error;
    auto sealed = crypto::aes_gcm_encrypt(key.key, *nonce, plaintext.text, &cipher_error);
    if (!sealed) return TransferError::encryption("Encryption error: " + cipher_error);

    EncryptedBackupPayload payload;
    payload.format = std::string(ENVELOPE_FORMAT);
    payload.format_version = ENVELOPE_FORMAT_VERSION;
    payload.salt = security::base64::encode(*salt);
    payload.nonce = security::base64::encode(*nonce);
    payload.ciphertext = security::base64::encode(*sealed);
    std::string text = payload.to_json_pretty();
    if (text.size() > MAX_BACKUP_BYTES)
        return TransferError::beyond_bounds(BackupBound::EncryptedBytes, text.size());
    return text;
}

size_t envelope_file_size(size_t plaintext_bytes) {
    // Each started group of 3 bytes becomes 4 characters: the 16-byte salt takes 24, the 12-byte
    // nonce 16, and 100 bytes of plaintext with their tag, 116 in all, take 156.
    const auto base64_length = [](size_t bytes) { return (bytes + 2) / 3 * 4; };
    // Base64 text stands in a JSON string as it is: the envelope around empty values, and theirs.
    EncryptedBackupPayload empty;
    // Format and version carry their real values because their text counts towards the size.
    empty.format = std::string(ENVELOPE_FORMAT);
    empty.format_version = ENVELOPE_FORMAT_VERSION;
    return empty.to_json_pretty().size() + base64_length(ENVELOPE_SALT_BYTES) +
           base64_length(crypto::GCM_NONCE_BYTES) + base64_length(plaintext_bytes + crypto::GCM_TAG_BYTES);
}

TransferResult<Backup> decrypt_backup(std::string_view envelope_text, std::string_view passphrase) {
    auto payload = EncryptedBackupPayload::from_json(envelope_text);
    if (!payload || payload->format != ENVELOPE_FORMAT) return TransferError::not_a_backup();
    if (payload->format_version > ENVELOPE_FORMAT_VERSION)
        return TransferError::newer_version(payload->format_version);

    auto salt = security::base64::decode(payload->salt);
    if (!salt) return TransferError::encryption("corrupt salt");
    if (salt->size() != ENVELOPE_SALT_BYTES) return TransferError::encryption("invalid salt size");
    auto nonce = security::base64::decode(payload->nonce);
    if (!nonce) return TransferError::encryption("corrupt nonce");
    // A wrong size is caught here to get its own message; aes_gcm_decrypt would only return
    // nothing, which is reported as a wrong passphrase.
    if (nonce->size() != crypto::GCM_NONCE_BYTES) return TransferError::encryption("invalid nonce size");
    auto sealed = security::base64::decode(payload->ciphertext);
    if (!sealed) return TransferError::encryption("corrupt ciphertext");

    WipedKey key{derive_aes_key(passphrase, *salt)};
    auto plaintext = crypto::aes_gcm_decrypt(key.key, *nonce, *sealed);
    // A failed tag looks the same for a wrong passphrase and for altered data, so one message
    // covers both.
    if (!plaintext) return TransferError::encryption("Incorrect passphrase or corrupted data");
    WipedText text{std::move(*plaintext)};
    // The document inside passes every check of a plain backup file.
    return Backup::parse(text.text);
}

BackupFileKind backup_file_kind(std::string_view bytes) {
    auto tree = read_strict_json(bytes, FORMAT_ONLY_SHAPE);
    // Whatever does not show the envelope's format counts as Plain: text that does not read, a top
    // level other than an object, or a format that is missing or different.
    if (!tree || tree->kind != JsonValue::Kind::Object) return BackupFileKind::Plain;
    for (const auto &[key, value] : tree->members)
        if (key == "format")
            return value.kind == JsonValue::Kind::String && value.text == ENVELOPE_FORMAT
                       ? BackupFileKind::Encrypted
                       : BackupFileKind::Plain;
    return BackupFileKind::Plain;
}

}  // namespace db::transfer
