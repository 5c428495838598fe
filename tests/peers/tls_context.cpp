/*
 * Builds an OpenSSL server context from a PEM certificate and key, or throws with nothing left
 * allocated.
 */
#include "peers/tls_context.h"

#include <openssl/ssl.h>

#include <stdexcept>

namespace peers {

ssl_ctx_st *tls_server_context(const std::filesystem::path &certificate, const std::filesystem::path &key,
                               const std::string &who) {
    SSL_CTX *context = SSL_CTX_new(TLS_server_method());
    // The certificate goes first, so loading the key also checks that the two belong together.
    // SSL_CTX_free accepts the null of a failed SSL_CTX_new.
    if (!context || SSL_CTX_use_certificate_file(context, certificate.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(context);
        throw std::runtime_error(who + ": the TLS context cannot be set up");
    }
    return context;
}

}  // namespace peers
