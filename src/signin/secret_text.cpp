/*
 * Zeroes a string's whole capacity through OPENSSL_cleanse, which compilers do not optimise away.
 */
#include "signin/secret_text.h"

#include <openssl/crypto.h>

namespace signin {

void wipe_string(std::string &text) noexcept {
    OPENSSL_cleanse(text.data(), text.capacity());
    text.clear();
}

void SecretText::wipe() noexcept { wipe_string(text_); }

}  // namespace signin
