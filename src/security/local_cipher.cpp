/*
 * Seals and opens passwords with AES-256-GCM under a local key, and derives short hex names for
 * stored copies and for keys. Encrypting builds nonce, ciphertext and tag in one buffer and puts
 * its base64 behind a version prefix. Decrypting looks at that prefix to decide whether the
 * binding must be authenticated, then splits the same layout again. Text is handed out only after
 * both the tag check and a UTF-8 check have passed.
 */
#include "security/local_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>
#include <vector>

#include "common/utf8.h"
#include "security/base64.h"

namespace security {
namespace {

// Encryption and decryption both cut the sealed bytes by these sizes, so changing one makes
// existing copies unreadable.
constexpr size_t NONCE_SIZE = 12;
constexpr size_t TAG_SIZE = 16;
constexpr std::string_view BOUND_PREFIX = "v2:";
// Neither a bound copy nor base64, so never read as a copy.
constexpr std::string_view KEYRING_ONLY_PREFIX = "keyring:";
// What a key's id is the HMAC of.
constexpr std::string_view KEY_ID_LABEL = "Quintaris local password key id";

// Two lowercase digits a byte, high half first: 0xA7 gives "a7".
std::string hex(const unsigned char *bytes, size_t size) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 0xf];
    }
    return text;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext new_context() { return {EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free}; }

// A byte buffer that is overwritten with zeros when it goes away.
struct ClearedBytes {
    // Sized once, here: growing the vector later would leave its old allocation uncleared.
    explicit ClearedBytes(size_t size) : bytes(size) {}
    ~ClearedBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    std::vector<unsigned char> bytes;
};

// Authenticates the binding with the copy; a copy from before bindings has none.
bool add_binding(EVP_CIPHER_CTX *context, std::string_view binding, bool decrypt) {
    if (binding.empty()) return true;
    int length = 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(binding.data());
    // A null output pointer makes OpenSSL take the input as associated data, which counts towards
    // the tag but yields no output. This has to come after the key and nonce are set and before
    // the text itself.
    return (decrypt ? EVP_DecryptUpdate(context, nullptr, &length, bytes, int(binding.size()))
                    : EVP_EncryptUpdate(context, nullptr, &length, bytes, int(binding.size()))) == 1;
}

}  // namespace

std::optional<std::string> encrypt_local_copy(const LocalKey &key, std::string_view plaintext,
                                              std::string_view binding) {
    // add_binding would skip an empty binding, and the copy would carry the bound prefix while
    // tied to nothing; decrypt_local_copy refuses that combination too.
    if (binding.empty()) return std::nullopt;
    // GCM ciphertext is as long as its plaintext: an 8-byte password takes 12 + 8 + 16 = 36 bytes,
    // which is 48 base64 characters.
    std::vector<unsigned char> sealed(NONCE_SIZE + plaintext.size() + TAG_SIZE);
    unsigned char *nonce = sealed.data();
    unsigned char *ciphertext = nonce + NONCE_SIZE;
    unsigned char *tag = ciphertext + plaintext.size();
    // Using a nonce twice with one key breaks GCM's secrecy and its authentication, so nothing is
    // sealed unless fresh random bytes were had.
    if (RAND_bytes(nonce, int(NONCE_SIZE)) != 1) return std::nullopt;

    CipherContext context = new_context();
    int length = 0;
    int final_length = 0;
    // The cipher is chosen first, then the nonce length, then key and nonce, because the nonce is
    // read at the length set before. The tag can be fetched only after the final call.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(NONCE_SIZE), nullptr) != 1 ||
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
        !add_binding(context.get(), binding, false) ||
        EVP_EncryptUpdate(context.get(), ciphertext, &length,
                          reinterpret_cast<const unsigned char *>(plaintext.data()),
                          int(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), ciphertext + length, &final_length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(TAG_SIZE), tag) != 1)
        return std::nullopt;
    return std::string(BOUND_PREFIX) + base64::encode(sealed);
}

std::optional<std::string> decrypt_local_copy(const LocalKey &key, std::string_view stored,
                                              std::string_view binding) {
    const bool bound = stored.starts_with(BOUND_PREFIX);
    if (bound) {
        if (binding.empty()) return std::nullopt;
        stored.remove_prefix(BOUND_PREFIX.size());
    } else {
        // A copy without the prefix was sealed without a binding, so the caller's is dropped. A
        // bound copy that lost its prefix ends up here as well and fails the tag check.
        binding = {};
    }
    auto sealed = base64::decode(stored);
    // Exactly 12 + 16 = 28 bytes is allowed: an empty password.
    if (!sealed || sealed->size() < NONCE_SIZE + TAG_SIZE) return std::nullopt;
    const unsigned char *nonce = sealed->data();
    const unsigned char *ciphertext = nonce + NONCE_SIZE;
    size_t ciphertext_size = sealed->size() - NONCE_SIZE - TAG_SIZE;
    std::vector<unsigned char> tag(ciphertext + ciphertext_size, ciphertext + ciphertext_size + TAG_SIZE);

    // The spare byte keeps the buffer from being empty for an empty password: a null output
    // pointer would turn the decryption call into one for associated data.
    ClearedBytes plain(ciphertext_size + 1);
    CipherContext context = new_context();
    int length = 0;
    int final_length = 0;
    // EVP_DecryptUpdate writes out text that is not yet authenticated. Only EVP_DecryptFinal_ex
    // compares the tag, so the buffer must not be used before that call has returned 1.
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(NONCE_SIZE), nullptr) != 1 ||
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
        !add_binding(context.get(), binding, true) ||
        EVP_DecryptUpdate(context.get(), plain.bytes.data(), &length, ciphertext, int(ciphertext_size)) !=
            1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(TAG_SIZE), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), plain.bytes.data() + length, &final_length) != 1)
        return std::nullopt;
    std::string_view text(reinterpret_cast<const char *>(plain.bytes.data()), size_t(length + final_length));
    if (!common::utf8::is_valid(text)) return std::nullopt;
    return std::string(text);
}

std::string local_copy_revision(std::string_view stored) {
    if (stored.empty()) return "none";
    unsigned char digest[SHA256_DIGEST_LENGTH];
    // The hash covers the stored text, not the password: saving the same password again gives
    // another revision, because the nonce differs.
    SHA256(reinterpret_cast<const unsigned char *>(stored.data()), stored.size(), digest);
    return hex(digest, 8);
}

std::string keyring_only_marker() {
    // These become the marker's 32 digits; their randomness gives each marker a revision of its
    // own.
    unsigned char bytes[16];
    if (RAND_bytes(bytes, int(sizeof bytes)) != 1) return {};
    return std::string(KEYRING_ONLY_PREFIX) + hex(bytes, sizeof bytes);
}

bool is_local_copy(std::string_view stored) {
    return !stored.empty() && !stored.starts_with(KEYRING_ONLY_PREFIX);
}

std::string local_key_id(const LocalKey &key) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    unsigned int length = 0;
    // The local key is the HMAC key and the label its fixed message, so one key gives the same id
    // each time.
    if (!HMAC(EVP_sha256(), key.data(), int(key.size()),
              reinterpret_cast<const unsigned char *>(KEY_ID_LABEL.data()), KEY_ID_LABEL.size(), digest,
              &length) ||
        length != sizeof digest)
        return {};
    return hex(digest, 16);
}

}  // namespace security
