#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A server's certificate chain and what it proves about who signed the server's certificate: the
// pin store calls a changed certificate renewed only on such a proof, never on names alone, which
// anyone can copy.
namespace security::tofu {

// The certificates a server sent, each in DER, its own first, each one once.
using CertChain = std::vector<std::vector<uint8_t>>;

// The certificates of a PEM text in their order, a repeated one once; empty when the text holds
// none.
CertChain chain_from_pem(std::string_view pem);

// The chain that a TLS handshake's certificate verifier is given: the server's certificate, then
// the rest of what the server sent.
CertChain chain_of(X509_STORE_CTX *handshake);

// The public key that signed the chain's first certificate, as far as it can be shown: its own
// when the certificate is self-signed, else the key of the certificate, of the chain or of the
// system's store, that is named as its issuer and whose signature it carries. Base64 of the key's
// DER SubjectPublicKeyInfo; empty when no key is shown to have signed it.
std::string signer_key(const CertChain &chain);

// Whether the chain's first certificate carries a valid signature by `key` (as signer_key gives it).
bool signed_by(const CertChain &chain, const std::string &key);

// Whether the system's certificate store trusts the chain for a TLS server named `host` (a DNS
// name or an IP address): a valid path to a trusted authority, the server purpose and the name.
bool trusted_by_system(const CertChain &chain, const std::string &host);

}  // namespace security::tofu
