/*
 * Wraps OpenSSL for random bytes, AES-256-GCM and the wiping of memory. Encryption and decryption
 * share one helper that sets up the context, and both treat a null context as failure. A sealed
 * buffer is the encrypted bytes with the tag at the end, and decryption splits it at the same
 * place. Decrypted text is handed out only after the tag has verified.
 */
#include "db/transfer/crypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace db::transfer::crypto {
namespace {

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

std::string openssl_error_text() {
    unsigned long code = ERR_get_error();
    if (code == 0) return "cipher failure";
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    // Empties the rest of the error queue, so a later failure does not report an entry left by
    // this one.
    ERR_clear_error();
    return buf;
}

// Prepares an AES-256-GCM context with a 12-byte nonce.
CipherCtx gcm_context(const AesKey &key, const Bytes &nonce, bool encrypt) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    // The size is checked before the nonce pointer is handed over, because OpenSSL reads
    // GCM_NONCE_BYTES from it without knowing the vector's length.
    if (!ctx || nonce.size() != GCM_NONCE_BYTES) return nullptr;
    auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    // The cipher is chosen first, then the nonce length, and only then are key and nonce loaded,
    // as the length decides how much of the nonce is read.
    if (init(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1) return nullptr;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, GCM_NONCE_BYTES, nullptr) != 1) return nullptr;
    if (init(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) return nullptr;
    return ctx;
}

}  // namespace

std::optional<Bytes> random_bytes(size_t count) {
    Bytes out(count);
    if (count > INT_MAX || RAND_bytes(out.data(), static_cast<int>(count)) != 1) return std::nullopt;
    return out;
}

std::optional<Bytes> aes_gcm_encrypt(const AesKey &key, const Bytes &nonce, std::string_view plaintext,
                                     std::string *error) {
    auto fail = [&]() -> std::optional<Bytes> {
        if (error) *error = openssl_error_text();
        return std::nullopt;
    };
    if (plaintext.size() > INT_MAX - GCM_TAG_BYTES) return fail();
    CipherCtx ctx = gcm_context(key, nonce, true);
    if (!ctx) return fail();
    Bytes out(plaintext.size() + GCM_TAG_BYTES);
    int len = 0;
    if (EVP_EncryptUpdate(ctx.get(), out.data(), &len,
                          reinterpret_cast<const unsigned char *>(plaintext.data()),
                          static_cast<int>(plaintext.size())) != 1)
        return fail();
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &tail) != 1) return fail();
    const size_t sealed = static_cast<size_t>(len + tail);
    // The tag goes right behind the encrypted bytes: 5 bytes of plaintext give 21 sealed bytes,
    // with the tag from offset 5.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, GCM_TAG_BYTES, out.data() + sealed) != 1)
        return fail();
    out.resize(sealed + GCM_TAG_BYTES);
    return out;
}

std::optional<std::string> aes_gcm_decrypt(const AesKey &key, const Bytes &nonce, const Bytes &sealed) {
    if (sealed.size() < GCM_TAG_BYTES || sealed.size() > INT_MAX) return std::nullopt;
    CipherCtx ctx = gcm_context(key, nonce, false);
    if (!ctx) return std::nullopt;
    const size_t body = sealed.size() - GCM_TAG_BYTES;
    std::string out(body, '\0');
    int len = 0;
    if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &len, sealed.data(),
                          static_cast<int>(body)) != 1)
        return std::nullopt;
    Bytes tag(sealed.begin() + static_cast<std::ptrdiff_t>(body), sealed.end());
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, GCM_TAG_BYTES, tag.data()) != 1)
        return std::nullopt;
    int tail = 0;
    // This call checks the tag. Until it succeeds, out holds unverified plaintext, so a failure
    // wipes it before returning.
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + len, &tail) != 1) {
        wipe(out.data(), out.size());
        return std::nullopt;
    }
    out.resize(static_cast<size_t>(len + tail));
    return out;
}

// OPENSSL_cleanse is used because a compiler may drop a plain memset on a buffer that is not read
// again.
void wipe(void *data, size_t size) { OPENSSL_cleanse(data, size); }

}  // namespace db::transfer::crypto
