/*
 * Zeroes secret strings through OPENSSL_cleanse, which the optimiser cannot drop.
 */
#include "vnc/config.h"

#include <openssl/crypto.h>

namespace vnc {

void wipe(std::string &secret) {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
}

}  // namespace vnc
