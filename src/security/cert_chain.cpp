#include "security/cert_chain.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "security/base64.h"

namespace security::tofu {
namespace {

template <auto Free>
struct Freer {
    template <class T>
    void operator()(T *object) const {
        Free(object);
    }
};
using Certificate = std::unique_ptr<X509, Freer<X509_free>>;
using PublicKey = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;
using Store = std::unique_ptr<X509_STORE, Freer<X509_STORE_free>>;
using StoreContext = std::unique_ptr<X509_STORE_CTX, Freer<X509_STORE_CTX_free>>;
using Memory = std::unique_ptr<BIO, Freer<BIO_free>>;

// Holds the certificates it is given; frees the stack only.
struct Stack {
    STACK_OF(X509) *certificates = sk_X509_new_null();
    ~Stack() { sk_X509_free(certificates); }
};

Certificate parse(const Der &der) {
    if (der.size() > size_t(std::numeric_limits<long>::max())) return nullptr;
    const unsigned char *next = der.data();
    Certificate certificate(d2i_X509(nullptr, &next, long(der.size())));
    return certificate && next == der.data() + der.size() ? std::move(certificate) : nullptr;
}

// All of the chain, or nothing when a certificate of it cannot be read.
std::vector<Certificate> parse_all(const CertChain &chain) {
    std::vector<Certificate> certificates;
    for (const auto &der : chain) {
        auto certificate = parse(der);
        if (!certificate) return {};
        certificates.push_back(std::move(certificate));
    }
    return certificates;
}

Der der_of(X509 *certificate) {
    const int length = certificate ? i2d_X509(certificate, nullptr) : 0;
    if (length <= 0) return {};
    Der der(static_cast<size_t>(length));
    unsigned char *out = der.data();
    return i2d_X509(certificate, &out) == length ? der : Der{};
}

void append_new(CertChain &chain, X509 *certificate) {
    Der der = der_of(certificate);
    if (!der.empty() && std::find(chain.begin(), chain.end(), der) == chain.end())
        chain.push_back(std::move(der));
}

PublicKey key_of(const std::string &text) {
    const auto der = base64::decode(text);
    if (!der || der->empty() || der->size() > size_t(std::numeric_limits<long>::max())) return nullptr;
    const unsigned char *next = der->data();
    PublicKey key(d2i_PUBKEY(nullptr, &next, long(der->size())));
    return key && next == der->data() + der->size() ? std::move(key) : nullptr;
}

// Whether OpenSSL takes `issuer` for the issuer of `certificate`, as its verification would: by the
// name, the key identifier and the key usage, an authority's certificate, whose key made the
// signature.
bool issued(X509 *issuer, X509 *certificate) {
    EVP_PKEY *key = X509_get0_pubkey(issuer);
    return key && X509_check_issued(issuer, certificate) == X509_V_OK && X509_check_ca(issuer) != 0 &&
           X509_verify(certificate, key) == 1;
}

bool has_key(X509 *certificate, const EVP_PKEY *key) {
    const EVP_PKEY *own = X509_get0_pubkey(certificate);
    return own && key && EVP_PKEY_eq(own, key) == 1;
}

bool valid_now(X509 *certificate) {
    return X509_cmp_timeframe(nullptr, X509_get0_notBefore(certificate), X509_get0_notAfter(certificate)) ==
           0;
}

// The first certificate of the chain that `wanted` takes; empty when it takes none.
template <class Wanted>
Der first_of(const CertChain &chain, Wanted wanted) {
    Der found;
    for (const auto &der : chain) {
        const Certificate certificate = parse(der);
        if (certificate && wanted(certificate.get())) {
            found = der;
            break;
        }
    }
    ERR_clear_error();
    return found;
}

// The system's trusted certificates (OpenSSL's default places, which SSL_CERT_FILE and SSL_CERT_DIR
// move), read afresh for each use: a trust question is rare, and the store may have changed.
Store system_store() {
    Store store(X509_STORE_new());
    if (store && X509_STORE_set_default_paths(store.get()) != 1) store.reset();
    ERR_clear_error();
    return store;
}

// The issuer of `certificate` that the system's store holds.
Certificate system_issuer(X509 *certificate) {
    Store store = system_store();
    StoreContext context(store ? X509_STORE_CTX_new() : nullptr);
    X509 *issuer = nullptr;
    if (context && X509_STORE_CTX_init(context.get(), store.get(), certificate, nullptr) == 1)
        X509_STORE_CTX_get1_issuer(&issuer, context.get(), certificate);
    ERR_clear_error();
    return Certificate(issuer);
}

// OpenSSL's verification of the chain as a TLS client makes it: a path from the chain's first
// certificate to a certificate of `anchors`, every certificate on it valid now, the server purpose,
// and the host name or IP address. `flags` are added to the verification's own.
bool verifies(const CertChain &chain, const std::string &host, X509_STORE *anchors, unsigned long flags) {
    const std::vector<Certificate> certificates = parse_all(chain);
    if (certificates.empty() || host.empty() || !anchors) return false;
    // Freed before the certificates it holds.
    Stack sent;
    StoreContext context(X509_STORE_CTX_new());
    if (!context || !sent.certificates) return false;
    for (size_t i = 1; i < certificates.size(); ++i) sk_X509_push(sent.certificates, certificates[i].get());
    bool verified = false;
    if (X509_STORE_CTX_init(context.get(), anchors, certificates.front().get(), sent.certificates) == 1 &&
        X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER) == 1) {
        X509_VERIFY_PARAM *parameters = X509_STORE_CTX_get0_param(context.get());
        const bool named = X509_VERIFY_PARAM_set1_ip_asc(parameters, host.c_str()) == 1 ||
                           X509_VERIFY_PARAM_set1_host(parameters, host.c_str(), host.size()) == 1;
        verified = named && X509_VERIFY_PARAM_set_flags(parameters, flags) == 1 &&
                   X509_verify_cert(context.get()) == 1;
    }
    ERR_clear_error();
    return verified;
}

}  // namespace

CertChain chain_from_pem(std::string_view pem) {
    CertChain chain;
    if (pem.size() > size_t(std::numeric_limits<int>::max())) return chain;
    Memory text(BIO_new_mem_buf(pem.data(), int(pem.size())));
    while (text) {
        Certificate certificate(PEM_read_bio_X509(text.get(), nullptr, nullptr, nullptr));
        if (!certificate) break;
        append_new(chain, certificate.get());
    }
    // The reader ends on "no more certificates", which is no failure.
    ERR_clear_error();
    return chain;
}

CertChain chain_of(X509_STORE_CTX *handshake) {
    CertChain chain;
    X509 *own = X509_STORE_CTX_get0_cert(handshake);
    if (!own) return chain;
    append_new(chain, own);
    if (chain.empty()) return chain;
    const STACK_OF(X509) *sent = X509_STORE_CTX_get0_untrusted(handshake);
    for (int i = 0; sent && i < sk_X509_num(sent); ++i) append_new(chain, sk_X509_value(sent, i));
    return chain;
}

Der signer_of(const CertChain &chain) {
    const std::vector<Certificate> certificates = parse_all(chain);
    if (certificates.empty()) return {};
    X509 *own = certificates.front().get();
    Der signer;
    for (const auto &candidate : certificates)
        if (signer.empty() && issued(candidate.get(), own)) signer = der_of(candidate.get());
    if (signer.empty()) {
        const Certificate trusted = system_issuer(own);
        if (trusted && issued(trusted.get(), own)) signer = der_of(trusted.get());
    }
    ERR_clear_error();
    return signer;
}

Der current_signer(const Der &signer, const CertChain &chain) {
    const Certificate kept = parse(signer);
    ERR_clear_error();
    if (!kept) return signer;
    const X509_NAME *name = X509_get_subject_name(kept.get());
    const EVP_PKEY *key = X509_get0_pubkey(kept.get());
    const Der renewed = first_of(chain, [&](X509 *certificate) {
        return X509_NAME_cmp(X509_get_subject_name(certificate), name) == 0 && has_key(certificate, key) &&
               valid_now(certificate);
    });
    return renewed.empty() ? signer : renewed;
}

Der certificate_with_key(const CertChain &chain, const std::string &key) {
    const PublicKey wanted = key_of(key);
    ERR_clear_error();
    if (!wanted) return {};
    return first_of(chain, [&](X509 *certificate) { return has_key(certificate, wanted.get()); });
}

bool same_issuer(const Der &certificate, const Der &other) {
    const Certificate first = parse(certificate), second = parse(other);
    const bool same =
        first && second &&
        X509_NAME_cmp(X509_get_issuer_name(first.get()), X509_get_issuer_name(second.get())) == 0;
    ERR_clear_error();
    return same;
}

bool issued_before(const Der &certificate, const Der &other) {
    const Certificate first = parse(certificate), second = parse(other);
    const bool before =
        first && second &&
        ASN1_TIME_compare(X509_get0_notBefore(first.get()), X509_get0_notBefore(second.get())) < 0;
    ERR_clear_error();
    return before;
}

bool verifies_under(const CertChain &chain, const std::string &host, const Der &anchor) {
    const Certificate trusted = parse(anchor);
    Store anchors(trusted ? X509_STORE_new() : nullptr);
    if (!anchors || X509_STORE_add_cert(anchors.get(), trusted.get()) != 1) {
        ERR_clear_error();
        return false;
    }
    return verifies(chain, host, anchors.get(), X509_V_FLAG_PARTIAL_CHAIN);
}

bool trusted_by_system(const CertChain &chain, const std::string &host) {
    Store store = system_store();
    return verifies(chain, host, store.get(), 0);
}

}  // namespace security::tofu
