#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "security/cert_chain.h"

// What the trust decision sees of a server certificate, read from its DER encoding.
namespace vnc {

struct CertIdentity {
    std::string fingerprint;  // SHA-256 of the DER, "AB:CD:..." (95 characters)
    std::string subject;
    std::string issuer;
    security::tofu::CertChain chain;  // what the server sent, its own certificate first
};

// The trust decision for one certificate; may block (the user is asked). Called on the worker.
using CertCheck = std::function<bool(const CertIdentity &)>;

struct DerElement {
    uint8_t tag;
    std::span<const uint8_t> contents;
    std::span<const uint8_t> rest;  // the bytes after the element
};

// One DER element (definite lengths of up to 4 bytes); nothing when malformed or truncated.
std::optional<DerElement> read_der_tlv(std::span<const uint8_t> bytes);

// "CN=srv, O=Org" in certificate order; "DER-SHA256:" and 16 hex digits when nothing printable is left.
std::string format_x509_name(std::span<const uint8_t> name_contents);

std::string hex_prefix(std::span<const uint8_t> bytes);

std::string sha256_fingerprint(std::span<const uint8_t> der);

// Nothing when the certificate cannot be walked down to its subject.
std::optional<CertIdentity> extract_cert_identity(std::span<const uint8_t> der);

// The production check: the pin store's trust-on-first-use decision for (host, port).
CertCheck pin_store_check(std::string host, uint16_t port);

}  // namespace vnc
