#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A server's certificate chain and what OpenSSL's verification proves about it: the pin store
// calls a changed certificate renewed only on such a proof, never on names alone, which anyone
// can copy.
namespace security::tofu {

// One certificate in DER.
using Der = std::vector<uint8_t>;
// The certificates a server sent, its own first, each one once.
using CertChain = std::vector<Der>;

// The certificates of a PEM text in their order, a repeated one once; empty when the text holds
// none.
CertChain chain_from_pem(std::string_view pem);

// The chain that a TLS handshake's certificate verifier is given: the server's certificate, then
// the rest of what the server sent.
CertChain chain_of(X509_STORE_CTX *handshake);

// The authority whose key signed the chain's first certificate, as far as it can be shown: the
// certificate itself when it is self-signed, else the certificate of the chain or of the system's
// store that OpenSSL takes for its issuer (the name, the key identifier and the key usage), that
// is an authority's, and whose signature it carries. Empty when none is shown: no certificate a
// renewal could be verified under.
Der signer_of(const CertChain &chain);

// The certificate that stands for `signer` now: a certificate of the chain with `signer`'s subject
// and public key that is valid now (its authority's certificate renewed with the same key, which a
// server sends along), else `signer` itself.
Der current_signer(const Der &signer, const CertChain &chain);

// The certificate of the chain whose public key is `key` (base64 of its DER SubjectPublicKeyInfo);
// empty when the chain holds none.
Der certificate_with_key(const CertChain &chain, const std::string &key);

// Whether both certificates name the same issuer, as OpenSSL compares names. False when either
// cannot be read.
bool same_issuer(const Der &certificate, const Der &other);

// Whether `certificate` became valid before `other` did. False when either cannot be read.
bool issued_before(const Der &certificate, const Der &other);

// Whether OpenSSL's verification accepts the chain now for a TLS server named `host` (a DNS name
// or an IP address), with the rest of the chain as untrusted intermediates:
// under `anchor` as the only trust anchor, which need not be a root;
bool verifies_under(const CertChain &chain, const std::string &host, const Der &anchor);
// under the system's certificate store.
bool trusted_by_system(const CertChain &chain, const std::string &host);

}  // namespace security::tofu
