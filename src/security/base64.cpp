/*
 * Converts bytes to base64 text and back with OpenSSL's block coder; decoding removes the padding
 * from the byte count, then encodes the result again to prove the text canonical.
 */
#include "security/base64.h"

#include <openssl/evp.h>

namespace security::base64 {

std::string encode(const unsigned char *data, size_t size) {
    // Each started group of three bytes takes four characters: 4 bytes give 4 * (6 / 3) = 8.
    std::string text(4 * ((size + 2) / 3), '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()), data, int(size));
    text.resize(size_t(written));
    return text;
}

std::optional<std::vector<unsigned char>> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<unsigned char> bytes(text.size() / 4 * 3);
    int written =
        EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char *>(text.data()), int(text.size()));
    if (written < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes: "TQ==" yields 3, less 2 leaves one.
    size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
    if (size_t(written) < padding) return std::nullopt;
    bytes.resize(size_t(written) - padding);
    // OpenSSL's decoder accepts blanks, stray padding and non-zero trailing bits: only the
    // canonical form re-encodes to the same text.
    if (encode(bytes) != text) return std::nullopt;
    return bytes;
}

}  // namespace security::base64
