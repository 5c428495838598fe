#pragma once

#include <filesystem>
#include <string>

struct ssl_ctx_st;

namespace peers {

// A TLS server context that presents `certificate` with `key` (both PEM files); throws naming
// `who` when OpenSSL refuses them. The caller frees it with SSL_CTX_free.
ssl_ctx_st *tls_server_context(const std::filesystem::path &certificate, const std::filesystem::path &key,
                               const std::string &who);

}  // namespace peers
